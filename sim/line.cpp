/*
 * Opens a terminal, waits on it and moves its bytes, with signals folded into the same wait. A
 * handler sets a flag and writes a byte to a process-wide pipe that Wait polls beside the line, so
 * a signal landing between the flag test and poll still ends the sleep. InstallStopSignals creates
 * that pipe and has to run before a wait can be woken this way. Wait names an event without moving
 * line data; ReadAvailable and WriteSome then move the bytes and tell whether the line is still
 * there.
 */
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_sync = 0;
int g_stopPipe[2] = {-1, -1};

// Wakes a poll in Line::Wait; async-signal-safe.
void WakeWait() {
  // A handler can run between a failed call and the code that reads its errno, so the value is put
  // back afterwards.
  int saved = errno;
  if (g_stopPipe[1] >= 0) {
    char c = 'w';
    // The result can be ignored: if the pipe is full, the bytes already in it wake the poll.
    [[maybe_unused]] ssize_t n = write(g_stopPipe[1], &c, 1);
  }
  errno = saved;
}

void OnStopSignal(int) {
  // The flag is set before the wake, so whoever the pipe byte wakes finds it set.
  g_stop = 1;
  WakeWait();
}

void OnSyncSignal(int) {
  g_sync = 1;
  WakeWait();
}


void SetFlags(int fd, int add) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | add);
}

void SetCloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ICANON a read need not wait for a line end; without ISIG a byte such as 0x03 arrives
  // as data instead of raising a signal.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

bool SpeedConstant(long bps, speed_t& out) {
  struct Entry {
    long bps;
    speed_t value;
  };
  static const Entry table[] = {
      {110, B110},     {150, B150},     {300, B300},     {600, B600},
      {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
  };
  for (const auto& e : table) {
    if (e.bps == bps) {
      out = e.value;
      return true;
    }
  }
  return false;
}

// Reads errno, so call it before close or any other call that may change it.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool InstallStopSignals(std::string& error) {
  if (g_stopPipe[0] < 0) {
    if (pipe(g_stopPipe) != 0) {
      error = Reason("cannot create signal pipe");
      return false;
    }
    for (int fd : g_stopPipe) {
      // Non-blocking at both ends: a handler cannot stall on a full pipe, and the drain loop in
      // Wait stops once the pipe is empty.
      SetFlags(fd, O_NONBLOCK);
      SetCloexec(fd);
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  struct sigaction sync {};
  sync.sa_handler = OnSyncSignal;
  sigemptyset(&sync.sa_mask);
  sigaction(SIGUSR1, &sync, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool StopRequested() { return g_stop != 0; }

// Requests that arrive before the flag is taken merge into one.
bool TakeSyncRequest() {
  if (g_sync == 0) return false;
  g_sync = 0;
  return true;
}

Line::~Line() { HangUp(); }

bool Line::OpenPty(std::string& devicePath, std::string& error) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) {
    error = Reason("posix_openpt");
    return false;
  }
  if (grantpt(m) != 0 || unlockpt(m) != 0) {
    error = Reason("grantpt/unlockpt");
    close(m);
    return false;
  }
  const char* name = ptsname(m);
  if (!name) {
    error = Reason("ptsname");
    close(m);
    return false;
  }
  devicePath = name;
  int s = open(name, O_RDWR | O_NOCTTY);
  if (s < 0) {
    error = Reason("cannot open " + devicePath);
    close(m);
    return false;
  }
  termios t{};
  if (tcgetattr(s, &t) == 0) {
    MakeRaw(t);
    tcsetattr(s, TCSANOW, &t);
  }
  SetFlags(m, O_NONBLOCK);
  SetCloexec(m);
  SetCloexec(s);
  // Members are set only after the last step that can fail, so a failed open leaves the object
  // unopened.
  fd_ = m;
  slave_ = s;
  pty_ = true;
#ifdef __linux__
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // If the watch cannot be set, watch_ goes back to -1, which makes Wait fall back to its 50 ms
  // timer.
  if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(watch_);
    watch_ = -1;
  }
#endif
  return true;
}

bool Line::OpenTty(const std::string& path, long speed, std::string& error) {
  // O_NONBLOCK also keeps open from waiting for a carrier signal on a modem-controlled port.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = Reason("cannot open " + path);
    return false;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    error = Reason(path + " is not a terminal");
    close(fd);
    return false;
  }
  MakeRaw(t);
  speed_t sp;
  // Speed 0 leaves the tty at the speed it already has.
  if (speed != 0) {
    if (!SpeedConstant(speed, sp)) {
      error = "speed " + std::to_string(speed) + " is not a standard tty speed";
      close(fd);
      return false;
    }
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = Reason("cannot configure " + path);
    close(fd);
    return false;
  }
  // Throws away bytes queued in either direction before the unit took over the port.
  tcflush(fd, TCIOFLUSH);
  SetCloexec(fd);
  fd_ = fd;
  pty_ = false;
  return true;
}

void Line::ClearExclusive() {
#ifdef TIOCNXCL
  if (slave_ >= 0) ioctl(slave_, TIOCNXCL);
#endif
}

void Line::HandleCloseWatch() {
#ifdef __linux__
  // The events are not examined: the watch asks for closes, so having read anything counts as one.
  // Reading until nothing is left keeps poll from reporting the same events again.
  alignas(inotify_event) char buf[4096];
  bool closed = false;
  for (;;) {
    ssize_t n = read(watch_, buf, sizeof buf);
    if (n > 0) {
      closed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (closed) ClearExclusive();
#endif
}

Line::Event Line::Wait(TimePoint deadline, bool wantWrite) {
  for (;;) {
    // The order sets the priority: a stop beats a lost line, which beats a sync, which beats an
    // expired deadline.
    if (StopRequested()) return Event::Stop;
    if (fd_ < 0) return Event::Gone;
    if (TakeSyncRequest()) return Event::Sync;
    int timeout = -1;
    if (deadline != kForever) {
      auto now = Clock::now();
      if (now >= deadline) return Event::Deadline;
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
      // Rounds up, so 1500 us becomes 2 ms and 1 us becomes 1 ms; rounding down would spin on zero
      // timeouts just before the deadline. The cap keeps a far deadline within int, and the loop
      // works out the rest again.
      timeout = static_cast<int>(std::min<long long>((us + 999) / 1000, 1 << 30));
    }
    // Without a close watcher, a short idle timer clears the exclusive lock.
    if (pty_ && watch_ < 0 && (timeout < 0 || timeout > 50)) timeout = 50;
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {fd_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    fds[n++] = {g_stopPipe[0], POLLIN, 0};
    if (watch_ >= 0) fds[n++] = {watch_, POLLIN, 0};
    int r = poll(fds, n, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Event::Gone;
    }
    if (r == 0) {
      if (pty_ && watch_ < 0) ClearExclusive();
      continue;  // the deadline test above decides
    }
    if (n > 2 && (fds[2].revents & POLLIN)) HandleCloseWatch();
    if (fds[1].revents & POLLIN) {
      char drain[64];
      // Emptied before the flags are tested: a signal after this point writes a fresh byte and
      // wakes the next poll.
      while (read(g_stopPipe[0], drain, sizeof drain) > 0) {
      }
      if (StopRequested()) return Event::Stop;
      if (TakeSyncRequest()) return Event::Sync;
    }
    // Hang-ups and errors are reported as Readable too, leaving it to ReadAvailable to find out
    // whether the line is gone. Input is reported ahead of room to write.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) return Event::Readable;
    if (fds[0].revents & POLLOUT) return Event::Writable;
  }
}

bool Line::ReadAvailable(std::string& into) {
  if (fd_ < 0) return false;
  char buf[4096];
  // At most 16 reads of 4096 bytes, 65536 in all, so a host that keeps sending cannot hold the
  // caller here past its deadlines. What is left makes the next poll return at once.
  for (int rounds = 0; rounds < 16; ++rounds) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of file on a tty is a hang-up; on a master it only means "nothing
    // now". EIO and the rest: the line is gone.
    return n == 0 && pty_;
  }
  return true;
}

long Line::WriteSome(const char* bytes, size_t n) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t w = write(fd_, bytes, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void Line::Drain(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  if (!pty_) {
    // tcdrain blocks; the bytes are on their way within the line time.
    if (fd_ >= 0) tcdrain(fd_);
    return;
  }
  while (slave_ >= 0 && Clock::now() < end && !StopRequested()) {
    int waiting = 0;
    // On the slave side, FIONREAD counts what the master wrote and the host has not yet read.
    if (ioctl(slave_, FIONREAD, &waiting) != 0 || waiting <= 0) return;
    // Sleep a little (a stop signal cuts it short); the line itself is not
    // polled, since input from the host does not matter any more.
    pollfd stop = {g_stopPipe[0], POLLIN, 0};
    poll(&stop, 1, 5);
  }
}

void Line::HangUp() {
  // Resetting each descriptor to -1 makes a second call harmless, as when the destructor follows
  // an explicit HangUp.
  for (int* fd : {&watch_, &slave_, &fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace sim
