#include "platform/clock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/clock_wait_posix.h"
#include "platform/console_keys.h"

namespace trelkin {

namespace {

// The self-pipe: Wake writes a byte, WaitUntil polls the read
// end. Both ends are non-blocking and closed on exec; they stay open for
// the life of the process.
std::once_flag gPipeOnce;
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};

bool SetNonBlockingCloexec(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const int fdFlags = fcntl(fd, F_GETFD);
  return fdFlags >= 0 && fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

void MakePipe() {
  int fds[2];
  if (pipe(fds) != 0) return;
  if (!SetNonBlockingCloexec(fds[0]) || !SetNonBlockingCloexec(fds[1])) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  gWakeRead.store(fds[0]);
  gWakeWrite.store(fds[1]);
}

// A short read has emptied the pipe; a wake written meanwhile stays for
// the next wait, which then returns at once, as a spurious return may.
void Drain(int fd) {
  char buffer[256];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == static_cast<ssize_t>(sizeof buffer)) continue;
    if (n < 0 && errno == EINTR) continue;
    return;  // emptied, or empty (EAGAIN), or broken
  }
}

// Milliseconds until deadline, rounded up so that poll never returns
// before it (a return just short of the deadline would find the time not
// yet up and wait again for 0 ms, over and over).
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The kernel's monotonic clock; waits poll the self-pipe and, with keys,
// standard input.
class PosixClock final : public Clock {
 public:
  SteadyTime Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::optional<SteadyTime> deadline, bool keys) override;
  void Wake() override;
};

void PosixClock::Wake() {
  // Async-signal-safe: one write, errno kept. A full pipe already wakes
  // every waiter, so EAGAIN is no loss.
  const int fd = gWakeWrite.load();
  if (fd < 0) return;
  const int saved = errno;
  const char byte = 1;
  while (write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

void PosixClock::WaitUntil(std::optional<SteadyTime> deadline, bool keys) {
  std::call_once(gPipeOnce, MakePipe);
  const int wakeFd = gWakeRead.load();
  pollfd fds[2];
  nfds_t count = 0;
  if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
  if (keys) {
    const int keyFd = KeyWaitDescriptor();
    if (keyFd >= 0) fds[count++] = {keyFd, POLLIN, 0};
  }
  if (count == 0 && !deadline) return;  // nothing could ever wake us

  while (true) {
    const int timeout = deadline ? RemainingMs(*deadline) : -1;
    const int r = poll(count > 0 ? fds : nullptr, count, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;  // the remaining time is computed afresh
      return;
    }
    if (r == 0) {
      if (timeout == 0 || !deadline || std::chrono::steady_clock::now() >= *deadline) return;
      continue;
    }
    // Drained only now: a wake written after the caller looked and before
    // poll stayed in the pipe and ended this wait at once.
    if (wakeFd >= 0 && (fds[0].revents & POLLIN) != 0) Drain(wakeFd);
    return;
  }
}

}  // namespace

int PollWithClockWake(pollfd* fds, nfds_t count, int timeoutMs, bool& woken) {
  std::call_once(gPipeOnce, MakePipe);
  const int wakeFd = gWakeRead.load();
  constexpr nfds_t kMost = 4;
  pollfd all[kMost + 1];
  nfds_t n = 0;
  for (; n < count && n < kMost; ++n) all[n] = fds[n];
  if (wakeFd >= 0) all[n++] = {wakeFd, POLLIN, 0};
  const int r = poll(all, n, timeoutMs);
  woken = false;
  if (r < 0) return r;
  int fired = 0;
  for (nfds_t i = 0; i < count && i < kMost; ++i) {
    fds[i].revents = all[i].revents;
    if (all[i].revents != 0) ++fired;
  }
  if (wakeFd >= 0 && (all[n - 1].revents & POLLIN) != 0) {
    Drain(wakeFd);
    woken = true;
  }
  return fired;
}

Clock& RealClock() {
  // Made before any thread that could wake it, and never destroyed: the
  // signal watcher may wake it while the program ends.
  static PosixClock* const clock = [] {
    std::call_once(gPipeOnce, MakePipe);
    return new PosixClock;
  }();
  return *clock;
}

// The tick count of the local time of day right now.
uint64_t LocalTicksOfDay() {
  const auto wall = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  const auto sinceEpoch = wall.time_since_epoch();
  const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(
      sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch));
  double ofDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                 static_cast<double>(fraction.count() < 0 ? 0 : fraction.count()) / 1e9;
  // A leap second must not start the count beyond the last tick of the day.
  const double ticks = std::floor(ofDay * kTicksPerSecond);
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : static_cast<uint64_t>(ticks);
}

std::string DateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::string();
  return DateTextFor(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

}  // namespace trelkin
