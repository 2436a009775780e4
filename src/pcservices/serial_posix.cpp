#include "pcservices/serial.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "driver/console.h"
#include "driver/exithooks.h"
#include "pcservices/device_hints.h"
#include "pcservices/rxring.h"
#include "pcservices/wait.h"

namespace trelkin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr int kPorts = 6;
// COM1..COM4 at their usual addresses; COM5 and COM6 share COM1's and
// COM2's, as they would share the BIOS words. On a tty the address only
// says that the port exists.
constexpr uint16_t kDefaultBase[kPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8, 0x2F8};
constexpr uint8_t kDefaultVect[kPorts] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0C, 0x0B};
constexpr uint16_t kDefaultMask1[kPorts] = {0xEF, 0xF7, 0xEF, 0xF7, 0xEF, 0xF7};

constexpr speed_t kSpeedConstants[12] = {B110,  B150,  B300,  B600,   B1200,  B2400,
                                         B4800, B9600, B19200, B38400, B57600, B115200};
constexpr const char* kParityNames[5] = {"SPACE", "ODD", "MARK", "EVEN", "NONE"};
constexpr std::size_t kChunk = 4096;

std::array<PortEntry, kPorts> gPorts;
RxRingBuffer gRing;

// The open device. gPortMutex orders open, close and each put against each
// other (close may run from the exit clean-ups in any thread); the flags
// are atomics because the receiver thread and the waits read them.
std::mutex gPortMutex;
int gFd = -1;
uint8_t gActivePort = 0;
termios gOriginal{};
bool gOriginalSaved = false;
nanoseconds gCharTime{0};
std::thread gReceiver;
std::atomic<bool> gOpen{false};
std::atomic<bool> gSendTimedOut{false};
std::atomic<bool> gReceptionEnded{false};
std::atomic<RxWake> gWakeFor{RxWake::AnyByte};
// For SentenceMarkBatched: the pause between reads, and the waiter's
// deadline (steady clock nanoseconds) that no pause may run past.
nanoseconds gBatchPause{0};
std::atomic<int64_t> gWakeNotAfter{INT64_MAX};

// Line-wise input, for a waiter that wants sentence marks at once: the
// terminal's line discipline holds what arrives until a "\n" or a "$"
// comes, so the receiver thread wakes twice per sentence instead of once
// per delivery, and the waiter only at the line end. Only those two bytes
// are special (no editing characters, no echo, no signals); everything else
// stays raw. Bytes after a "$" without a line end become readable when the
// mode ends, which the receiver thread does itself shortly before the
// waiter's deadline (waking the waiter for what the ring holds) and when
// the device hangs up (a hang-up discards what the device still held, but
// the sentence's "$" has reached the ring). gModeMutex orders the switches from
// both threads; gModeFd is the open device (-1 when closed).
constexpr milliseconds kLineWiseMargin{20};
std::mutex gModeMutex;
int gModeFd = -1;
termios gRawSettings{};
bool gLineWise = false;
std::atomic<bool> gLineWiseOn{false};

// A byte in the stop pipe ends the receiver thread and a put's wait. The
// pipe lives as long as the process, so a close in one thread may write to
// it while another thread waits on it.
std::once_flag gStopOnce;
int gStop[2] = {-1, -1};
// A byte in the poke pipe ends a batching pause early, when the waiter no
// longer wants its bytes batched.
int gPoke[2] = {-1, -1};
std::atomic<bool> gHookRegistered{false};

void MakePipe(int (&ends)[2]) {
  int fds[2];
  if (pipe(fds) != 0) return;
  for (int fd : fds) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ends[0] = fds[0];
  ends[1] = fds[1];
}

void MakeStopPipe() {
  MakePipe(gStop);
  MakePipe(gPoke);
}

void SignalStop() {
  if (gStop[1] < 0) return;
  const char byte = 1;
  while (write(gStop[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void DrainStop() {
  if (gStop[0] < 0) return;
  char buffer[64];
  while (read(gStop[0], buffer, sizeof buffer) > 0) {
  }
}

void EndReception() {
  gReceptionEnded.store(true);
  WakeWaiters();
}

bool DeviceVanished(int error) {
  return error == EIO || error == EPIPE || error == ENXIO || error == EBADF || error == ENODEV;
}

std::string ComName(uint8_t port) { return "COM" + std::to_string(port + 1); }

// The settings file as the user should edit it: beside the executable, its
// name plus ".INI", or the existing file whose name differs only in case.
std::string SettingsFileName() {
  std::string dir;
  std::string name = "trelkin";
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    const std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
  }
  const std::string wanted = name + ".INI";
  struct stat st {};
  if (stat((dir + wanted).c_str(), &st) == 0) return dir + wanted;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    std::string found;
    while (const dirent* entry = readdir(d)) {
      const std::string candidate = entry->d_name;
      if (candidate.size() == wanted.size() &&
          std::equal(candidate.begin(), candidate.end(), wanted.begin(), [](char a, char b) {
            return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
          })) {
        found = candidate;
        break;
      }
    }
    closedir(d);
    if (!found.empty()) return dir + found;
  }
  return dir + wanted;
}

// The error line for a device that could not be taken, then the line that
// says what to do about it.
std::string OpenFailureText(const std::string& device, uint8_t port, int error) {
  const std::string com = ComName(port);
  std::string text = "Cannot open serial device " + device + " for " + com + ": " + std::strerror(error) + ".";
  const std::string hint = DeviceOpenHint(device, error, com, SettingsFileName());
  if (!hint.empty()) text += "\r\n " + hint;
  return text;
}

std::string NotTerminalText(const std::string& device, uint8_t port) {
  const std::string com = ComName(port);
  return "Cannot use " + device + " for " + com +
         ": it is not a serial device (not a terminal). Name the device the unit is connected to with Device= in "
         "section [" + com + "] of " + SettingsFileName() + ".";
}

std::string LineSettingsText(uint8_t speed, uint8_t parity, uint8_t databits, uint8_t stopbits) {
  return std::to_string(kSpeedTable[speed]) + " bps, parity " + kParityNames[parity] + ", " +
         std::to_string(databits + 5) + " data bits, " + std::to_string(stopbits + 1) + " stop bit" +
         (stopbits == 0 ? "" : "s");
}

constexpr tcflag_t kDataSizes[4] = {CS5, CS6, CS7, CS8};

#ifdef CMSPAR
constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;
#else
constexpr tcflag_t kParityMask = PARENB | PARODD;
#endif

// The parity bits of c_cflag for a parity index; false when this system
// cannot produce it (MARK and SPACE without CMSPAR).
bool ParityFlags(uint8_t parity, tcflag_t& flags) {
  switch (parity) {
    case 1: flags = PARENB | PARODD; return true;  // ODD
    case 3: flags = PARENB; return true;           // EVEN
    case 4: flags = 0; return true;                // NONE
#ifdef CMSPAR
    case 0: flags = PARENB | CMSPAR; return true;           // SPACE: parity bit always 0
    case 2: flags = PARENB | CMSPAR | PARODD; return true;  // MARK: parity bit always 1
#endif
    default: flags = 0; return false;
  }
}

// Raw bytes both ways, the indexed line settings, no flow control; the
// modem lines are ignored for reception (CLOCAL). Parity is sent but not
// checked: a byte received with an error is kept like any other.
termios RawSettings(termios t, uint8_t speed, tcflag_t parityFlags, uint8_t databits, uint8_t stopbits) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | kParityMask);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= kDataSizes[databits] | parityFlags | (stopbits == 1 ? CSTOPB : 0) | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, kSpeedConstants[speed]);
  cfsetospeed(&t, kSpeedConstants[speed]);
  return t;
}

bool SameLineSettings(const termios& want, const termios& got) {
  constexpr tcflag_t kLineBits = CSIZE | CSTOPB | kParityMask;
  return (want.c_cflag & kLineBits) == (got.c_cflag & kLineBits) && cfgetospeed(&got) == cfgetospeed(&want) &&
         (cfgetispeed(&got) == cfgetispeed(&want) || cfgetispeed(&got) == 0);
}

void SetModemLines(int fd, bool on) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  // A pseudo-terminal has no modem lines and rejects this; nothing to do then.
  (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines);
}

// Releases what the open took so far. Caller holds gPortMutex.
void ReleaseDevice(int fd, bool restore) {
  if (restore && gOriginalSaved) tcsetattr(fd, TCSANOW, &gOriginal);
#ifdef TIOCNXCL
  ioctl(fd, TIOCNXCL);
#endif
  flock(fd, LOCK_UN);
  close(fd);
  gOriginalSaved = false;
}

// Whether the bytes just stored should end a wait: every read does for
// AnyByte; for SentenceMark only a read that holds a "\n" or a "$", or one
// that leaves the ring half full, so that a long run of other bytes is
// still taken out before the ring must drop any.
bool WakeWanted(const uint8_t* bytes, std::size_t count) {
  // Pairs with the fence in ComWakeFor: either the waiter sees these bytes
  // in the ring before it blocks, or this sees what it now waits for.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const RxWake wake = gWakeFor.load(std::memory_order_relaxed);
  if (wake == RxWake::AnyByte) return true;
  if (std::memchr(bytes, '\n', count) != nullptr) return true;
  // Line-wise, a "$" waits in the ring for its line end, or for the end of
  // the mode shortly before the waiter's deadline.
  const bool dollarWakes = wake == RxWake::SentenceMarkBatched || !gLineWiseOn.load(std::memory_order_relaxed);
  if (dollarWakes && std::memchr(bytes, '$', count) != nullptr) return true;
  return gRing.Count() >= kRxSlots / 2;
}

termios LineWiseSettings(termios t) {
  t.c_lflag |= ICANON;
  for (const int c : {VEOF, VEOL2, VERASE, VKILL}) t.c_cc[c] = _POSIX_VDISABLE;
  t.c_cc[VEOL] = '$';
#ifdef VWERASE
  t.c_cc[VWERASE] = _POSIX_VDISABLE;
#endif
#ifdef VREPRINT
  t.c_cc[VREPRINT] = _POSIX_VDISABLE;
#endif
#ifdef VLNEXT
  t.c_cc[VLNEXT] = _POSIX_VDISABLE;
#endif
  return t;
}

// Sleeps a moment (cut short by the stop byte) while the ring is full, so
// that the waiter can take from it before more is read.
void WaitForRoom() {
  if (gStop[0] < 0) return;
  pollfd stop = {gStop[0], POLLIN, 0};
  poll(&stop, 1, 2);
}

// Switches line-wise input on or off; false when the device refused. Bytes
// held for a line end become readable when it goes off.
bool SetLineWise(bool on) {
  std::lock_guard<std::mutex> lock(gModeMutex);
  if (gModeFd < 0 || gLineWise == on) return true;
  const termios t = on ? LineWiseSettings(gRawSettings) : gRawSettings;
  if (tcsetattr(gModeFd, TCSANOW, &t) != 0) return false;
  gLineWise = on;
  gLineWiseOn.store(on);
  return true;
}

// How long the receiver thread may wait for the device in line-wise mode
// before it must end that mode: until shortly before the waiter's
// deadline; -1 for no limit.
int LineWiseWaitMs() {
  const int64_t notAfter = gWakeNotAfter.load(std::memory_order_relaxed);
  if (notAfter == INT64_MAX) return -1;
  const int64_t left = notAfter - nanoseconds(kLineWiseMargin).count() - Clock::now().time_since_epoch().count();
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

// Ends line-wise input from the receiver thread. The waiter is woken if
// bytes wait in the ring, so that it reads them before its deadline.
void EndLineWise() {
  SetLineWise(false);
  if (gRing.Ready()) WakeWaiters();
}

// Between reads for a batched waiter: sleeps the pause (cut short by the
// stop byte), so that what the device delivers meanwhile is taken in one
// read. Never past the waiter's deadline, so that bytes which arrive before
// it are in the ring when it looks.
void PauseForBatch() {
  if (gWakeFor.load(std::memory_order_relaxed) != RxWake::SentenceMarkBatched) return;
  const int64_t now = Clock::now().time_since_epoch().count();
  const int64_t notAfter = gWakeNotAfter.load(std::memory_order_relaxed);
  const int64_t pause = std::min<int64_t>(gBatchPause.count(), notAfter > now ? notAfter - now : 0);
  const int ms = static_cast<int>(pause / 1000000);
  if (ms <= 0 || gStop[0] < 0) return;
  pollfd fds[2] = {{gStop[0], POLLIN, 0}, {gPoke[0], POLLIN, 0}};
  poll(fds, gPoke[0] >= 0 ? 2 : 1, ms);  // an interruption only ends the pause early
  if ((fds[1].revents & POLLIN) != 0) {
    char buffer[64];
    while (read(gPoke[0], buffer, sizeof buffer) > 0) {
    }
  }
}

// ComIsr: moves what the device delivers into the ring (dropping what does
// not fit), a whole read at a time, and wakes the waiters when the read
// holds what they wait for; ends at the stop byte or when the device goes
// away.
void ComIsr(int fd) {
  uint8_t buffer[kChunk];
  pollfd fds[2] = {{fd, POLLIN, 0}, {gStop[0], POLLIN, 0}};
  while (true) {
    const bool lineWise = gLineWiseOn.load();
    const int r = poll(fds, gStop[0] >= 0 ? 2 : 1, lineWise ? LineWiseWaitMs() : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      EndReception();
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if (r == 0) {  // the waiter's deadline is near: take the held bytes
      if (lineWise) EndLineWise();
      continue;
    }
    if (fds[0].revents == 0) continue;
    if (lineWise && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // Gone: what was held for a line end is read before the end is told.
      EndLineWise();
      continue;
    }
    // Read whatever is there, also after a hang-up: bytes sent just before
    // it are still waiting. A short read has taken everything; the next
    // poll says when there is more.
    bool ended = false;
    bool wake = false;
    bool full = false;
    while (true) {
      // Never more than the ring has room for: what the waiter has not
      // taken yet keeps the rest in the device's own buffer (which holds
      // back a pseudo-terminal's writer when full) instead of the ring
      // dropping it, however much arrived during a pause.
      const std::size_t room = kRxSlots - 1 - gRing.Count();
      if (room == 0) {
        full = true;
        break;
      }
      const std::size_t want = std::min(room, sizeof buffer);
      const ssize_t n = read(fd, buffer, want);
      if (n > 0) {
        const auto count = static_cast<std::size_t>(n);
        gRing.Put(buffer, count);
        wake = WakeWanted(buffer, count) || wake;
        if (count < want) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Nothing to read, yet poll reported the device: a hang-up or an
        // error condition without data.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) ended = true;
        break;
      }
      ended = true;  // end of file (hang-up) or a read error (EIO: the device vanished)
      break;
    }
    if (ended) {
      EndReception();  // wakes the waiters as well
      return;
    }
    if (full) {
      // The waiter has a full ring to read: let it make room.
      WakeWaiters();
      WaitForRoom();
      continue;
    }
    if (wake) WakeWaiters();
    PauseForBatch();
  }
}

// Waits a bounded time for queued output to leave the device, so that the
// last sentences reach the unit before the modem lines drop. Gives up when
// the queue stops shrinking (a vanished or stuck device); what is left is
// discarded so that closing does not wait for it either.
void DrainOutput(int fd) {
#ifdef TIOCOUTQ
  const nanoseconds stall = milliseconds(1000) + 2 * gCharTime;
  int last = -1;
  auto progress = Clock::now();
  while (true) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const auto now = Clock::now();
    if (last < 0 || queued < last) {
      last = queued;
      progress = now;
    } else if (now - progress > stall) {
      tcflush(fd, TCOFLUSH);
      return;
    }
    const nanoseconds expected = gCharTime * queued;
    std::this_thread::sleep_for(std::clamp<nanoseconds>(expected, milliseconds(5), milliseconds(100)));
  }
#else
  (void)fd;
#endif
}

// Opens the device without becoming its controlling terminal and takes it
// exclusively: the lock keeps out every program that asks for it (root
// included), TIOCEXCL every other open (except root's). The lock comes
// first, so that a device another program holds keeps its exclusive mode.
// Returns the descriptor, or -1 with the error text.
int TakeDevice(const std::string& device, uint8_t port, std::string& error) {
  const int fd = device.empty() ? -1 : open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = OpenFailureText(device, port, device.empty() ? ENOENT : errno);
    return -1;
  }
  if (isatty(fd) != 1) {
    close(fd);
    error = NotTerminalText(device, port);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    close(fd);
    error = OpenFailureText(device, port, e == EWOULDBLOCK ? EBUSY : e);  // the lock is held
    return -1;
  }
#ifdef TIOCEXCL
  ioctl(fd, TIOCEXCL);
#endif
  return fd;
}

void ComExit() { ComClose(); }

}  // namespace

std::array<PortEntry, 6>& PortTable() { return gPorts; }

void ComInit() {
  std::call_once(gStopOnce, MakeStopPipe);
  for (int i = 0; i < kPorts; ++i) {
    PortEntry& e = gPorts[i];
    e.BaseAdr = kDefaultBase[i];
    e.INTVect = kDefaultVect[i];
    e.INTMask1 = kDefaultMask1[i];
    e.INTMask2 = 0xFF;
    e.Device = "/dev/ttyS" + std::to_string(i);
  }
  if (!gOpen.load()) gRing.Reset();
  if (!gHookRegistered.exchange(true)) RegisterExitHook(ComExit);
}

void ComOpen(uint8_t port, uint8_t speed, uint8_t parity, uint8_t databits, uint8_t stopbits) {
  ComClose();
  std::call_once(gStopOnce, MakeStopPipe);
  std::string error;    // an ERROR line, reported once the lock is released
  std::string warning;  // a WARNING line, likewise
  {
    std::lock_guard<std::mutex> lock(gPortMutex);
    gRing.Reset();
    gSendTimedOut.store(false);
    gReceptionEnded.store(false);
    if (port >= kPorts || gPorts[port].BaseAdr == 0) return;
    speed = std::min<uint8_t>(speed, 11);
    parity = std::min<uint8_t>(parity, 4);
    databits = std::min<uint8_t>(databits, 3);
    stopbits = std::min<uint8_t>(stopbits, 1);
    const std::string& device = gPorts[port].Device;
    const int fd = TakeDevice(device, port, error);
    if (fd >= 0) {
      tcflag_t parityFlags = 0;
      const bool parityPossible = ParityFlags(parity, parityFlags);
      termios wanted{};
      termios got{};
      bool configured = tcgetattr(fd, &gOriginal) == 0;
      if (configured) {
        gOriginalSaved = true;
        wanted = RawSettings(gOriginal, speed, parityFlags, databits, stopbits);
        configured = tcsetattr(fd, TCSANOW, &wanted) == 0 && tcgetattr(fd, &got) == 0;
      }
      if (!configured) {
        error = "Cannot set up serial device " + device + " for " + ComName(port) + ": " + std::strerror(errno) + ".";
        ReleaseDevice(fd, true);
      } else {
        if (!parityPossible || !SameLineSettings(wanted, got)) {
          warning = "Serial device " + device + " for " + ComName(port) + " did not accept the line settings " +
                    LineSettingsText(speed, parity, databits, stopbits) + ".";
        }
        SetModemLines(fd, true);
        tcflush(fd, TCIFLUSH);
        DrainStop();
        const int bits = 1 + databits + 5 + (parity == 4 ? 0 : 1) + stopbits + 1;
        gCharTime = nanoseconds(static_cast<int64_t>(1e9 * bits / kSpeedTable[speed]));
        // Long enough to gather several sentences at high speeds, short
        // against any time limit, and far below the 4 KiB the device's
        // input buffer and the ring hold.
        gBatchPause = std::clamp<nanoseconds>(512 * gCharTime, milliseconds(20), milliseconds(100));
        gWakeFor.store(RxWake::AnyByte);
        gFd = fd;
        gActivePort = port;
        {
          std::lock_guard<std::mutex> modeLock(gModeMutex);
          gModeFd = fd;
          gRawSettings = got;
          gLineWise = false;
          gLineWiseOn.store(false);
        }
        gReceiver = std::thread(ComIsr, fd);
        gOpen.store(true);
      }
    }
  }
  if (!error.empty()) Report(error, 1);
  if (!warning.empty()) Report(warning, 0);
}

void ComClose() {
  // Early, to cut short a put that holds the lock while it waits.
  if (gOpen.load()) SignalStop();
  std::lock_guard<std::mutex> lock(gPortMutex);
  if (gFd < 0) return;
  // Again under the lock: an open that was under way when this close began
  // has drained the stop pipe since and started a receiver of its own.
  SignalStop();
  if (gReceiver.joinable()) {
    if (gReceiver.get_id() == std::this_thread::get_id()) {
      gReceiver.detach();
    } else {
      gReceiver.join();
    }
  }
  DrainStop();
  {
    std::lock_guard<std::mutex> modeLock(gModeMutex);
    gModeFd = -1;
    gLineWise = false;
    gLineWiseOn.store(false);
  }
  DrainOutput(gFd);
  SetModemLines(gFd, false);
  ReleaseDevice(gFd, true);
  gFd = -1;
  gOpen.store(false);
}

void ComPutChar(uint8_t byte) { ComPut(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

void ComPut(std::string_view bytes) {
  gSendTimedOut.store(false);
  std::lock_guard<std::mutex> lock(gPortMutex);
  if (gFd < 0) return;
  // Bytes queue in the kernel, so a write normally takes the whole text at
  // once; a full queue drains at the line speed. The bound is far above one
  // character time and starts again whenever the device takes bytes, so
  // only a device that takes nothing at all reaches it.
  const nanoseconds bound = std::max<nanoseconds>(milliseconds(2000), 64 * gCharTime);
  auto deadline = Clock::now() + bound;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(gFd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      if (done < bytes.size()) deadline = Clock::now() + bound;
      continue;
    }
    const int e = n < 0 ? errno : EAGAIN;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EWOULDBLOCK) {
      gSendTimedOut.store(true);
      if (DeviceVanished(e)) EndReception();
      return;
    }
    const auto left = deadline - Clock::now();
    if (left <= nanoseconds::zero()) {
      gSendTimedOut.store(true);
      return;
    }
    pollfd fds[2] = {{gFd, POLLOUT, 0}, {gStop[0], POLLIN, 0}};
    const int ms = static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
    const int r = poll(fds, gStop[0] >= 0 ? 2 : 1, ms);
    if (r < 0 && errno != EINTR) {
      gSendTimedOut.store(true);
      return;
    }
    if (r > 0 && (fds[1].revents & POLLIN) != 0) {  // the port is being closed
      gSendTimedOut.store(true);
      return;
    }
    if (r > 0 && (fds[0].revents & POLLOUT) == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Not writable and never will be: the device went away.
      gSendTimedOut.store(true);
      EndReception();
      return;
    }
    // Writable (or interrupted): try again.
  }
}

bool SendTimedOut() { return gSendTimedOut.load(); }
bool ComCharReady() { return gRing.Ready(); }
uint8_t ComGetChar() { return gRing.Get(); }
uint8_t ComPeekChar() { return gRing.Peek(); }
void ComWakeFor(RxWake wake, std::optional<Clock::time_point> notAfter) {
  gWakeNotAfter.store(notAfter ? notAfter->time_since_epoch().count() : INT64_MAX, std::memory_order_relaxed);
  // Line-wise input ends first, so that no byte is held back once the
  // setting says it is not.
  if (wake != RxWake::SentenceMark) SetLineWise(false);
  const RxWake before = gWakeFor.exchange(wake, std::memory_order_relaxed);
  if (before == RxWake::SentenceMarkBatched && wake != before && gPoke[1] >= 0) {
    const char byte = 1;
    while (write(gPoke[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Where the device refuses line-wise input, marks are looked for in each
  // read as before.
  if (wake == RxWake::SentenceMark) SetLineWise(true);
}

bool ComIsOpen() { return gOpen.load(); }
bool ComReceptionEnded() { return gReceptionEnded.load(); }

}  // namespace trelkin
