#include "pcservices/wait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "pcservices/keys.h"

namespace trelkin {

namespace {

// The self-pipe: WakeWaiters writes a byte, WaitForEvent polls the read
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

}  // namespace

void WaitInit() { std::call_once(gPipeOnce, MakePipe); }

void WakeWaiters() {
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

void WaitForEvent(std::optional<std::chrono::steady_clock::time_point> deadline, bool keys) {
  WaitInit();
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

}  // namespace trelkin
