#include <errno.h>
#include <fcntl.h>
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
#include <vector>

#include "base/exithooks.h"
#include "platform/clock_wait_posix.h"
#include "platform/device_hints.h"
#include "platform/rxring.h"
#include "platform/serial_port.h"

namespace trelkin {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::size_t kChunk = 4096;

bool DeviceVanished(int error) {
  return error == EIO || error == EPIPE || error == ENXIO || error == EBADF || error == ENODEV;
}

// The error line for a device that could not be taken, then the line that
// says what to do about it.
std::string OpenFailureText(const std::string& device, const PortLabel& label, int error) {
  std::string text =
      "Cannot open serial device " + device + " for " + label.name + ": " + std::strerror(error) + ".";
  const std::string hint = DeviceOpenHint(device, error, label.name, label.settingsFile);
  if (!hint.empty()) text += "\r\n " + hint;
  return text;
}

std::string NotTerminalText(const std::string& device, const PortLabel& label) {
  const std::string& com = label.name;
  return "Cannot use " + device + " for " + com +
         ": it is not a serial device (not a terminal). Name the device the unit is connected to with Device= in "
         "section [" + com + "] of " + label.settingsFile + ".";
}

// The speed constant for a rate of kBaudRates; false for any other rate.
bool SpeedConstant(uint32_t baud, speed_t& speed) {
  static constexpr speed_t kConstants[kBaudRates.size()] = {B110,  B150,  B300,   B600,   B1200,  B2400,
                                                            B4800, B9600, B19200, B38400, B57600, B115200};
  for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
    if (kBaudRates[i] == baud) {
      speed = kConstants[i];
      return true;
    }
  }
  return false;
}

tcflag_t DataSize(uint8_t bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

#ifdef CMSPAR
constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;
#else
constexpr tcflag_t kParityMask = PARENB | PARODD;
#endif

// The parity bits of c_cflag; false when this system cannot produce the
// parity (MARK and SPACE without CMSPAR).
bool ParityFlags(Parity parity, tcflag_t& flags) {
  switch (parity) {
    case Parity::Odd: flags = PARENB | PARODD; return true;
    case Parity::Even: flags = PARENB; return true;
    case Parity::None: flags = 0; return true;
#ifdef CMSPAR
    case Parity::Space: flags = PARENB | CMSPAR; return true;           // parity bit always 0
    case Parity::Mark: flags = PARENB | CMSPAR | PARODD; return true;   // parity bit always 1
#endif
    default: flags = 0; return false;
  }
}

// Raw bytes both ways, the line settings, no flow control; the modem lines
// are ignored for reception (CLOCAL). Parity is sent but not checked: a
// byte received with an error is kept like any other.
termios RawSettings(termios t, speed_t speed, tcflag_t parityFlags, const LineSettings& line) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | kParityMask);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= DataSize(line.dataBits) | parityFlags | (line.stopBits == 2 ? CSTOPB : 0) | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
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

// Line-wise input, for a waiter that wants sentence marks at once: the
// terminal's line discipline holds what arrives until a "\n" (or, with
// dollarEnds, a "$") comes, so the reader wakes once or twice per sentence
// instead of once per delivery, and the waiter only at the line end. Only
// those bytes are special (no editing characters, no echo, no signals);
// everything else stays raw.
termios LineWiseSettings(termios t, bool dollarEnds) {
  t.c_lflag |= ICANON;
  for (const int c : {VEOF, VEOL2, VERASE, VKILL}) t.c_cc[c] = _POSIX_VDISABLE;
  t.c_cc[VEOL] = dollarEnds ? '$' : _POSIX_VDISABLE;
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

bool MakePipe(int (&ends)[2]) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  for (int fd : fds) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ends[0] = fds[0];
  ends[1] = fds[1];
  return true;
}

// Reads a non-blocking pipe until it is empty.
void EmptyPipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Opens the device without becoming its controlling terminal and takes it
// exclusively: the lock keeps out every program that asks for it (root
// included), TIOCEXCL every other open (except root's). The lock comes
// first, so that a device another program holds keeps its exclusive mode.
// Returns the descriptor, or -1 with the error text.
int TakeDevice(const std::string& device, const PortLabel& label, std::string& error) {
  const int fd = device.empty() ? -1 : open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = OpenFailureText(device, label, device.empty() ? ENOENT : errno);
    return -1;
  }
  if (isatty(fd) != 1) {
    close(fd);
    error = NotTerminalText(device, label);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    close(fd);
    error = OpenFailureText(device, label, e == EWOULDBLOCK ? EBUSY : e);  // the lock is held
    return -1;
  }
#ifdef TIOCEXCL
  ioctl(fd, TIOCEXCL);
#endif
  return fd;
}

// Undoes the exclusive open: original settings back, lock released.
void ReleaseDevice(int fd, const termios* original) {
  if (original != nullptr) tcsetattr(fd, TCSANOW, original);
#ifdef TIOCNXCL
  ioctl(fd, TIOCNXCL);
#endif
  flock(fd, LOCK_UN);
  close(fd);
}

class PosixSerialPort;

// Ports still open when the program ends are closed by the exit clean-up,
// which knows no run; so the open ports are listed process-wide. An open
// holds gOpeningMutex from start to end, so a close of all ports that
// meets an open under way waits for it and closes that port too.
std::mutex gOpeningMutex;
std::mutex gOpenPortsMutex;
std::vector<PosixSerialPort*> gOpenPorts;
std::once_flag gHookOnce;

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, const termios& original, const termios& raw, nanoseconds charTime,
                  std::function<void()> wake)
      : fd_(fd),
        original_(original),
        rawSettings_(raw),
        charTime_(charTime),
        // Long enough to gather several sentences at high speeds, short
        // against any time limit, and far below the 4 KiB the device's
        // input buffer and the ring hold.
        batchPause_(std::clamp<nanoseconds>(512 * charTime, milliseconds(20), milliseconds(100))),
        // On a slow line a pause holds less than two of the longest
        // sentences, so it saves hardly a wake-up: a batched waiter is
        // better served line-wise, like a prompt one.
        lineWiseBatches_(batchPause_ < 2 * 82 * charTime),
        wake_(std::move(wake)) {}
  ~PosixSerialPort() override;

  // Starts the receiver thread; false when its pipes cannot be made.
  bool Start();

  WriteResult Write(std::string_view bytes) override;
  bool Ready() const override { return ring_.Ready(); }
  uint8_t Peek() const override { return ring_.Peek(); }
  uint8_t Get() override { return ring_.Get(); }
  std::size_t PeekBytes(uint8_t* out, std::size_t most) const override { return ring_.Copy(out, most); }
  void Skip(std::size_t count) override { ring_.Skip(count); }
  void WakeFor(RxWake wake, std::optional<SteadyClock::time_point> notAfter) override;
  void WaitForBytes(Clock& clock, std::optional<SteadyTime> deadline) override;
  bool ReceptionEnded() const override { return receptionEnded_.load(); }
  void Close() override;

 private:
  // What one ReadIntoRing found.
  struct ReadOutcome {
    bool ended = false;  // the device went away
    bool wake = false;   // the bytes hold what the waiter waits for
    bool full = false;   // the ring is full, more may wait in the device
    int last = -1;       // the last byte read, -1 when none was
  };

  void ReceiverThread();
  bool ParkReceiver();
  ReadOutcome ReadIntoRing(short revents);
  void Poke();
  void EndReception();
  void Wake() {
    if (wake_) wake_();
  }
  void SignalStop();
  void DrainOutput();
  bool WakeWanted(const uint8_t* bytes, std::size_t count) const;
  // Whether a waiter for wake reads line-wise, and through WaitForBytes
  // on its own thread.
  bool LineWiseFor(RxWake wake) const {
    return wake == RxWake::SentenceMark || (wake == RxWake::SentenceMarkBatched && lineWiseBatches_);
  }
  bool SetLineWise(bool on);
  void SetDollarEndsLine(bool on);
  int LineWiseWaitMs(SteadyClock::time_point now) const;
  void EndLineWise();
  void PauseForBatch();
  void WaitForRoom();

  // mutex_ orders close and each write against each other (close may run
  // from the exit clean-ups in any thread).
  std::mutex mutex_;
  int fd_;
  const termios original_;
  const termios rawSettings_;  // as read back after the open
  const nanoseconds charTime_;
  const nanoseconds batchPause_;  // for SentenceMarkBatched: the pause between reads
  const bool lineWiseBatches_;    // SentenceMarkBatched reads line-wise too
  std::function<void()> wake_;
  RxRingBuffer ring_;
  std::thread receiver_;
  std::atomic<bool> open_{false};
  std::atomic<bool> receptionEnded_{false};
  std::atomic<RxWake> wakeFor_{RxWake::AnyByte};
  // The waiter's deadline (steady clock nanoseconds) that no pause may run past.
  std::atomic<int64_t> wakeNotAfter_{INT64_MAX};
  // Line-wise input (LineWiseSettings). Bytes after a "$" without a line
  // end become readable when the mode ends, which the receiver thread does
  // itself shortly before the waiter's deadline (waking the waiter for what
  // the ring holds) and when the device hangs up. modeMutex_ orders the
  // switches from both threads; modeFd_ is the open device (-1 when closed).
  static constexpr milliseconds kLineWiseMargin{20};
  std::mutex modeMutex_;
  int modeFd_ = -1;
  bool lineWise_ = false;
  std::atomic<bool> lineWiseOn_{false};
  // Whether a "$" ends a line in line-wise mode (SetDollarEndsLine). On
  // whenever line-wise input starts.
  bool dollarEnds_ = true;
  // Who moves bytes from the device into the ring: the receiver thread, or
  // (direct_) the waiter in WaitForBytes, while the thread is parked.
  // readMutex_ is held by whichever reads, and by Close while it releases
  // the device, so that the ring has one producer at a time and nobody
  // polls a descriptor being closed.
  std::mutex readMutex_;
  std::atomic<bool> direct_{false};
  uint8_t buffer_[kChunk];  // for reads, under readMutex_
  // A byte in the stop pipe ends the receiver thread, a write's wait and a
  // wait in WaitForBytes. The pipe lives as long as the object, so a close
  // in one thread may write to it while another thread waits on it. A byte
  // in the poke pipe ends a batching pause early, when the waiter no longer
  // wants its bytes batched, and makes the receiver thread look again
  // whether it is to park or to read.
  int stop_[2] = {-1, -1};
  int poke_[2] = {-1, -1};
};

bool PosixSerialPort::Start() {
  if (!MakePipe(stop_) || !MakePipe(poke_)) return false;
  ring_.Reset();
  {
    std::lock_guard<std::mutex> lock(modeMutex_);
    modeFd_ = fd_;
  }
  {
    std::lock_guard<std::mutex> lock(gOpenPortsMutex);
    gOpenPorts.push_back(this);
  }
  open_.store(true);
  receiver_ = std::thread(&PosixSerialPort::ReceiverThread, this);
  return true;
}

PosixSerialPort::~PosixSerialPort() {
  Close();
  {
    std::lock_guard<std::mutex> lock(gOpenPortsMutex);
    gOpenPorts.erase(std::remove(gOpenPorts.begin(), gOpenPorts.end(), this), gOpenPorts.end());
  }
  for (int fd : {stop_[0], stop_[1], poke_[0], poke_[1]})
    if (fd >= 0) close(fd);
}

void PosixSerialPort::SignalStop() {
  if (stop_[1] < 0) return;
  const char byte = 1;
  while (write(stop_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void PosixSerialPort::EndReception() {
  receptionEnded_.store(true);
  Wake();
}

// Whether the bytes just stored should end a wait: every read does for
// AnyByte; for SentenceMark only a read that holds a "\n" or a "$", or one
// that leaves the ring half full, so that a long run of other bytes is
// still taken out before the ring must drop any.
bool PosixSerialPort::WakeWanted(const uint8_t* bytes, std::size_t count) const {
  // Pairs with the fence in WakeFor: either the waiter sees these bytes in
  // the ring before it blocks, or this sees what it now waits for.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const RxWake wake = wakeFor_.load(std::memory_order_relaxed);
  if (wake == RxWake::AnyByte) return true;
  if (std::memchr(bytes, '\n', count) != nullptr) return true;
  // Line-wise, a "$" waits in the ring for its line end, or for the end of
  // the mode shortly before the waiter's deadline.
  const bool dollarWakes = !lineWiseOn_.load(std::memory_order_relaxed);
  if (dollarWakes && std::memchr(bytes, '$', count) != nullptr) return true;
  return ring_.Count() >= kRxSlots / 2;
}

// Switches line-wise input on or off; false when the device refused. Bytes
// held for a line end become readable when it goes off.
bool PosixSerialPort::SetLineWise(bool on) {
  std::lock_guard<std::mutex> lock(modeMutex_);
  if (modeFd_ < 0 || lineWise_ == on) return true;
  const termios t = on ? LineWiseSettings(rawSettings_, true) : rawSettings_;
  if (tcsetattr(modeFd_, TCSANOW, &t) != 0) return false;
  lineWise_ = on;
  dollarEnds_ = true;
  lineWiseOn_.store(on);
  return true;
}

// Line-wise, a "$" must end a line only while the bytes read so far may
// leave a sentence open, one ended by a CR alone or cut off, which the next
// "$" completes. After a line that ends in "\n" the next sentence is read
// whole at its own line end, without a wake-up for its "$".
void PosixSerialPort::SetDollarEndsLine(bool on) {
  std::lock_guard<std::mutex> lock(modeMutex_);
  if (modeFd_ < 0 || !lineWise_ || dollarEnds_ == on) return;
  const termios t = LineWiseSettings(rawSettings_, on);
  if (tcsetattr(modeFd_, TCSANOW, &t) == 0) dollarEnds_ = on;
}

// How long the receiver thread may wait for the device in line-wise mode
// before it must end that mode: until shortly before the waiter's
// deadline; -1 for no limit.
int PosixSerialPort::LineWiseWaitMs(SteadyClock::time_point now) const {
  const int64_t notAfter = wakeNotAfter_.load(std::memory_order_relaxed);
  if (notAfter == INT64_MAX) return -1;
  const int64_t left = notAfter - nanoseconds(kLineWiseMargin).count() - now.time_since_epoch().count();
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

// Ends line-wise input from the receiver thread. The waiter is woken if
// bytes wait in the ring, so that it reads them before its deadline.
void PosixSerialPort::EndLineWise() {
  SetLineWise(false);
  if (ring_.Ready()) Wake();
}

// Sleeps a moment (cut short by the stop byte) while the ring is full, so
// that the waiter can take from it before more is read.
void PosixSerialPort::WaitForRoom() {
  pollfd stop = {stop_[0], POLLIN, 0};
  poll(&stop, 1, 2);
}

// Between reads for a batched waiter: sleeps the pause (cut short by the
// stop byte), so that what the device delivers meanwhile is taken in one
// read. Never past the waiter's deadline, so that bytes which arrive before
// it are in the ring when it looks.
void PosixSerialPort::PauseForBatch() {
  const RxWake wake = wakeFor_.load(std::memory_order_relaxed);
  if (wake != RxWake::SentenceMarkBatched || LineWiseFor(wake)) return;
  const int64_t now = SteadyClock::now().time_since_epoch().count();
  const int64_t notAfter = wakeNotAfter_.load(std::memory_order_relaxed);
  const int64_t pause = std::min<int64_t>(batchPause_.count(), notAfter > now ? notAfter - now : 0);
  const int ms = static_cast<int>(pause / 1000000);
  if (ms <= 0) return;
  pollfd fds[2] = {{stop_[0], POLLIN, 0}, {poke_[0], POLLIN, 0}};
  poll(fds, 2, ms);  // an interruption only ends the pause early
  if ((fds[1].revents & POLLIN) != 0) EmptyPipe(poke_[0]);
}

void PosixSerialPort::WakeFor(RxWake wake, std::optional<SteadyClock::time_point> notAfter) {
  wakeNotAfter_.store(notAfter ? notAfter->time_since_epoch().count() : INT64_MAX, std::memory_order_relaxed);
  // Line-wise input ends first, so that no byte is held back once the
  // setting says it is not.
  if (!LineWiseFor(wake)) SetLineWise(false);
  const RxWake before = wakeFor_.exchange(wake, std::memory_order_relaxed);
  // Anything not read line-wise is the receiver thread's to read again.
  const bool handBack = !LineWiseFor(wake) && direct_.exchange(false);
  if ((before == RxWake::SentenceMarkBatched && wake != before) || handBack) Poke();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Where the device refuses line-wise input, marks are looked for in each
  // read as before. Already on (the call before asked the same), there is
  // nothing to switch.
  if (LineWiseFor(wake) && !lineWiseOn_.load()) SetLineWise(true);
}

void PosixSerialPort::Poke() {
  const char byte = 1;
  while (write(poke_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

// Reads whatever the device has into the ring, also after a hang-up (bytes
// sent just before it are still waiting), and never more than fits: what
// the waiter has not taken yet keeps the rest in the device's own buffer
// (which holds back a pseudo-terminal's writer when full) instead of the
// ring dropping it, however much arrived during a pause. A short read has
// taken everything; the next poll says when there is more. revents is what
// the poll reported for the device. The caller holds readMutex_.
PosixSerialPort::ReadOutcome PosixSerialPort::ReadIntoRing(short revents) {
  ReadOutcome outcome;
  while (true) {
    const std::size_t room = kRxSlots - 1 - ring_.Count();
    if (room == 0) {
      outcome.full = true;
      return outcome;
    }
    const std::size_t want = std::min(room, sizeof buffer_);
    const ssize_t n = read(fd_, buffer_, want);
    if (n > 0) {
      const auto count = static_cast<std::size_t>(n);
      ring_.Put(buffer_, count);
      outcome.wake = WakeWanted(buffer_, count) || outcome.wake;
      outcome.last = buffer_[count - 1];
      if (count < want) return outcome;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing to read, yet poll reported the device: a hang-up or an
      // error condition without data.
      if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) outcome.ended = true;
      return outcome;
    }
    outcome.ended = true;  // end of file (hang-up) or a read error (EIO: the device vanished)
    return outcome;
  }
}

// While the waiter reads the device itself: sleeps until poked (the
// waiter hands reading back) or stopped, without looking at the device, so
// that what arrives wakes only the waiter. False at the stop byte.
bool PosixSerialPort::ParkReceiver() {
  pollfd fds[2] = {{stop_[0], POLLIN, 0}, {poke_[0], POLLIN, 0}};
  while (direct_.load()) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((fds[0].revents & POLLIN) != 0) return false;
    if ((fds[1].revents & POLLIN) != 0) EmptyPipe(poke_[0]);
  }
  return true;
}

// Moves what the device delivers into the ring, a whole read at a time and
// never more than fits, and wakes the waiter when the read holds what it
// waits for; parks while the waiter reads the device itself; ends at the
// stop byte or when the device goes away.
void PosixSerialPort::ReceiverThread() {
  while (true) {
    if (direct_.load()) {
      if (!ParkReceiver()) return;
      continue;
    }
    pollfd fds[3] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}, {poke_[0], POLLIN, 0}};
    const bool lineWise = lineWiseOn_.load();
    const int r = poll(fds, 3, lineWise ? LineWiseWaitMs(SteadyClock::now()) : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      EndReception();
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[2].revents & POLLIN) != 0) EmptyPipe(poke_[0]);
    if (r == 0) {  // the waiter's deadline is near: take the held bytes
      if (lineWise) EndLineWise();
      continue;
    }
    if (fds[0].revents == 0) continue;
    ReadOutcome got;
    {
      std::lock_guard<std::mutex> lock(readMutex_);
      // The waiter took over reading since the poll: it has these bytes.
      if (direct_.load()) continue;
      if (lineWise && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        // Gone: what was held for a line end is read below, and then the end
        // is told. Going back to poll instead would spin for as long as the
        // waiter keeps asking for line-wise wakes, and never see the end.
        EndLineWise();
      }
      got = ReadIntoRing(fds[0].revents);
    }
    if (got.ended) {
      EndReception();  // wakes the waiter as well
      return;
    }
    if (got.full) {
      // The waiter has a full ring to read: let it make room.
      Wake();
      WaitForRoom();
      continue;
    }
    if (got.wake) Wake();
    PauseForBatch();
  }
}

// The waiter for sentence marks reads the device on its own thread: one
// poll of the device, the stop pipe and the clock's wake, one read into the
// ring, and back to the caller when a mark has come. Line-wise input ends
// shortly before the call's deadline here, as the receiver thread would end
// it, and what it held goes to the caller at once.
void PosixSerialPort::WaitForBytes(Clock& clock, std::optional<SteadyTime> deadline) {
  std::unique_lock<std::mutex> lock(readMutex_);
  if (&clock != &RealClock() || !open_.load() || receptionEnded_.load() ||
      !LineWiseFor(wakeFor_.load(std::memory_order_relaxed))) {
    lock.unlock();
    clock.WaitUntil(deadline, false);
    return;
  }
  if (!direct_.exchange(true)) Poke();  // parks the receiver thread
  bool released = false;  // line-wise input ended in this wait
  while (true) {
    // One clock reading serves both limits.
    const auto now = SteadyClock::now();
    int timeout = -1;
    if (deadline) {
      const auto left = *deadline - now;
      const auto ms = left <= nanoseconds::zero() ? 0 : std::chrono::ceil<milliseconds>(left).count();
      timeout = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    const bool lineWise = lineWiseOn_.load();
    bool endLineWise = false;
    if (lineWise) {
      const int untilEnd = LineWiseWaitMs(now);
      if (untilEnd >= 0 && (timeout < 0 || untilEnd <= timeout)) {
        timeout = untilEnd;
        endLineWise = true;
      }
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    bool woken = false;
    const int r = PollWithClockWake(fds, 2, timeout, woken);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (woken || (fds[1].revents & POLLIN) != 0) return;  // a break or a signal; or closing
    if (r == 0) {
      if (endLineWise) {
        SetLineWise(false);
        released = true;
        continue;
      }
      if (!deadline || SteadyClock::now() >= *deadline) return;
      continue;
    }
    if (lineWise && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      SetLineWise(false);  // gone: what was held is read now
      released = true;
    }
    const ReadOutcome got = ReadIntoRing(fds[0].revents);
    if (got.ended) {
      receptionEnded_.store(true);
      return;
    }
    if (got.last >= 0 && lineWiseOn_.load()) SetDollarEndsLine(got.last != '\n');
    if (got.wake || got.full || (released && ring_.Ready())) return;
  }
}

// Waits a bounded time for queued output to leave the device, so that the
// last sentences reach the unit before the modem lines drop. Gives up when
// the queue stops shrinking (a vanished or stuck device); what is left is
// discarded so that closing does not wait for it either.
void PosixSerialPort::DrainOutput() {
#ifdef TIOCOUTQ
  const nanoseconds stall = milliseconds(1000) + 2 * charTime_;
  int last = -1;
  auto progress = SteadyClock::now();
  while (true) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const auto now = SteadyClock::now();
    if (last < 0 || queued < last) {
      last = queued;
      progress = now;
    } else if (now - progress > stall) {
      tcflush(fd_, TCOFLUSH);
      return;
    }
    const nanoseconds expected = charTime_ * queued;
    std::this_thread::sleep_for(std::clamp<nanoseconds>(expected, milliseconds(5), milliseconds(100)));
  }
#endif
}

void PosixSerialPort::Close() {
  // Early, to cut short a write that holds the lock while it waits.
  if (open_.load()) SignalStop();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_.load()) return;
  if (receiver_.joinable()) {
    if (receiver_.get_id() == std::this_thread::get_id()) {
      receiver_.detach();
    } else {
      receiver_.join();
    }
  }
  // A waiter reading the device has seen the stop byte and left.
  std::lock_guard<std::mutex> readLock(readMutex_);
  {
    std::lock_guard<std::mutex> modeLock(modeMutex_);
    modeFd_ = -1;
    lineWise_ = false;
    lineWiseOn_.store(false);
  }
  DrainOutput();
  SetModemLines(fd_, false);
  ReleaseDevice(fd_, &original_);
  fd_ = -1;
  open_.store(false);
}

WriteResult PosixSerialPort::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_.load()) return WriteResult::Ok;
  // Bytes queue in the kernel, so a write normally takes the whole text at
  // once; a full queue drains at the line speed. The bound is far above one
  // character time and starts again whenever the device takes bytes, so
  // only a device that takes nothing at all reaches it. It is set when the
  // device first takes nothing, so a write taken at once reads no clock.
  const nanoseconds bound = std::max<nanoseconds>(milliseconds(2000), 64 * charTime_);
  std::optional<SteadyClock::time_point> deadline;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      deadline.reset();  // progress: the bound starts again at the next wait
      continue;
    }
    const int e = n < 0 ? errno : EAGAIN;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EWOULDBLOCK) {
      if (!DeviceVanished(e)) return WriteResult::TimedOut;
      EndReception();
      return WriteResult::Vanished;
    }
    if (!deadline) deadline = SteadyClock::now() + bound;
    const auto left = *deadline - SteadyClock::now();
    if (left <= nanoseconds::zero()) return WriteResult::TimedOut;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_[0], POLLIN, 0}};
    const int ms = static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
    const int r = poll(fds, 2, ms);
    if (r < 0 && errno != EINTR) return WriteResult::TimedOut;
    if (r > 0 && (fds[1].revents & POLLIN) != 0) return WriteResult::Closing;
    if (r > 0 && (fds[0].revents & POLLOUT) == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Not writable and never will be: the device went away.
      EndReception();
      return WriteResult::Vanished;
    }
    // Writable (or interrupted): try again.
  }
  return WriteResult::Ok;
}

}  // namespace

void CloseAllSerialPorts() {
  std::lock_guard<std::mutex> opening(gOpeningMutex);
  std::vector<PosixSerialPort*> ports;
  {
    std::lock_guard<std::mutex> lock(gOpenPortsMutex);
    ports = gOpenPorts;
  }
  for (PosixSerialPort* port : ports) port->Close();
}

void SerialPortCleanupInit() {
  std::call_once(gHookOnce, [] { RegisterExitHook(CloseAllSerialPorts); });
}

std::string DefaultSerialDevice(uint8_t port) { return "/dev/ttyS" + std::to_string(port); }

OpenedPort OpenSerialPort(const std::string& device, const LineSettings& settings, const PortLabel& label,
                          std::function<void()> wake) {
  SerialPortCleanupInit();
  std::lock_guard<std::mutex> opening(gOpeningMutex);
  OpenedPort opened;
  const int fd = TakeDevice(device, label, opened.error);
  if (fd < 0) return opened;
  speed_t speed = B4800;
  const bool speedPossible = SpeedConstant(settings.baud, speed);
  tcflag_t parityFlags = 0;
  const bool parityPossible = ParityFlags(settings.parity, parityFlags);
  termios original{};
  termios wanted{};
  termios got{};
  if (tcgetattr(fd, &original) != 0) {
    opened.error = "Cannot set up serial device " + device + " for " + label.name + ": " + std::strerror(errno) + ".";
    ReleaseDevice(fd, nullptr);
    return opened;
  }
  wanted = RawSettings(original, speed, parityFlags, settings);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0 || tcgetattr(fd, &got) != 0) {
    opened.error = "Cannot set up serial device " + device + " for " + label.name + ": " + std::strerror(errno) + ".";
    ReleaseDevice(fd, &original);
    return opened;
  }
  if (!speedPossible || !parityPossible || !SameLineSettings(wanted, got)) {
    opened.warning = "Serial device " + device + " for " + label.name + " did not accept the line settings " +
                     LineSettingsText(settings) + ".";
  }
  SetModemLines(fd, true);
  tcflush(fd, TCIFLUSH);
  auto port = std::make_unique<PosixSerialPort>(fd, original, got, CharacterTime(settings), std::move(wake));
  if (!port->Start()) {
    opened.error = "Cannot set up serial device " + device + " for " + label.name + ": " + std::strerror(errno) + ".";
    SetModemLines(fd, false);
    ReleaseDevice(fd, &original);
    return opened;
  }
  opened.port = std::move(port);
  return opened;
}

}  // namespace trelkin
