// The serial driver on a pseudo-terminal the test creates: the driver opens
// the slave as COM1, the test plays the unit on the master and looks at
// the slave's settings through a descriptor of its own.
#include "pcservices/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "pcservices/wait.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace trelkin;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

constexpr speed_t kSpeeds[12] = {B110,  B150,  B300,  B600,   B1200,  B2400,
                                 B4800, B9600, B19200, B38400, B57600, B115200};

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WaitInit();
    ComInit();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    name_ = ptsname(master_);
    // Held open for the whole test, as a unit's side would keep the line.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    PortTable()[0].Device = name_;
  }

  void TearDown() override {
    ComClose();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Opens COM1 and returns what the driver wrote to the console.
  std::string Open(uint8_t speed = 11, uint8_t parity = 4, uint8_t databits = 3, uint8_t stopbits = 0) {
    testing::internal::CaptureStdout();
    ComOpen(0, speed, parity, databits, stopbits);
    return testing::internal::GetCapturedStdout();
  }

  termios SlaveSettings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

  // Waits (without spinning) until cond holds or the limit passes.
  template <typename Cond>
  bool Until(Cond cond, milliseconds limit = milliseconds(3000)) {
    const auto end = Clock::now() + limit;
    while (!cond()) {
      if (Clock::now() >= end) return false;
      WaitForEvent(std::min(end, Clock::now() + milliseconds(50)), false);
    }
    return true;
  }

  std::string ReadMaster(std::size_t want) {
    std::string out;
    const auto end = Clock::now() + milliseconds(3000);
    while (out.size() < want && Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

struct LineCase {
  uint8_t speed, parity, databits, stopbits;
};

// A pseudo-terminal may keep only some of the line settings (Linux forces
// 8 data bits and clears the parity enable bit, keeping the rest): what it
// keeps must be what was asked for, and anything it changed must give the
// warning, which therefore proves the request itself.
TEST_F(SerialTest, AppliesEveryLineSettingInRawModeWithoutFlowControl) {
  std::vector<LineCase> cases;
  for (uint8_t s = 0; s < 12; ++s) cases.push_back({s, 4, 3, 0});
  for (uint8_t p = 0; p < 5; ++p) cases.push_back({6, p, 3, 0});
  for (uint8_t d = 0; d < 4; ++d) cases.push_back({7, 4, d, 1});
  const char* parityNames[5] = {"SPACE", "ODD", "MARK", "EVEN", "NONE"};
  const uint32_t bps[12] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << int(c.speed) << " parity " << int(c.parity) << " databits "
                                    << int(c.databits) << " stopbits " << int(c.stopbits));
    const std::string out = Open(c.speed, c.parity, c.databits, c.stopbits);
    ASSERT_TRUE(ComIsOpen());
    const termios t = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), kSpeeds[c.speed]);
    EXPECT_EQ(cfgetispeed(&t), kSpeeds[c.speed]);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopbits == 1);
    // SPACE, ODD, MARK, EVEN, NONE
    const bool wantEnabled[5] = {true, true, true, true, false};
    const bool wantOdd[5] = {false, true, true, false, false};
    EXPECT_EQ((t.c_cflag & PARODD) != 0, wantOdd[c.parity]);
#ifdef CMSPAR
    const bool wantSticky[5] = {true, false, true, false, false};
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, wantSticky[c.parity]);
#endif
    const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    const bool kept = (t.c_cflag & CSIZE) == sizes[c.databits] && ((t.c_cflag & PARENB) != 0) == wantEnabled[c.parity];
    const std::string warning = "WARNING: Serial device " + name_ + " for COM1 did not accept the line settings " +
                                std::to_string(bps[c.speed]) + " bps, parity " + parityNames[c.parity] + ", " +
                                std::to_string(c.databits + 5) + " data bits, " + std::to_string(c.stopbits + 1) +
                                (c.stopbits == 0 ? " stop bit.\n" : " stop bits.\n");
    EXPECT_EQ(out, kept ? "" : warning);

    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
#ifdef CRTSCTS
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
#endif
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    ComClose();
  }
}

TEST_F(SerialTest, BytesCrossBothWaysUnchanged) {
  ASSERT_EQ(Open(), "");
  EXPECT_FALSE(ComCharReady());
  const std::string toHost("$PMGNVER,1\r\n\0\xFF\x7F\x11\x13\x03", 18);
  ASSERT_EQ(write(master_, toHost.data(), toHost.size()), static_cast<ssize_t>(toHost.size()));
  std::string got;
  ASSERT_TRUE(Until([&] {
    while (ComCharReady()) {
      const uint8_t peeked = ComPeekChar();
      EXPECT_TRUE(ComCharReady());
      const uint8_t c = ComGetChar();
      EXPECT_EQ(peeked, c);
      got.push_back(static_cast<char>(c));
    }
    return got.size() >= toHost.size();
  }));
  EXPECT_EQ(got, toHost);
  EXPECT_FALSE(ComCharReady());

  const std::string toUnit("$PMGNCMD,VERSION*28\r\n\0\xFF\n", 24);
  for (char c : toUnit) {
    ComPutChar(static_cast<uint8_t>(c));
    ASSERT_FALSE(SendTimedOut());
  }
  EXPECT_EQ(ReadMaster(toUnit.size()), toUnit);
}

// A waiter for sentences is not woken by bytes that cannot end a sentence:
// they wait (in the ring, or held by the device until a line end) until a
// line end comes, or with batching also a "$", which wakes it at once.
TEST_F(SerialTest, SentenceWaiterIsWokenOnlyByALineEndOrADollar) {
  ASSERT_EQ(Open(), "");
  const struct {
    RxWake wake;
    const char* mark;
  } cases[] = {
      {RxWake::SentenceMark, "\n"},
      {RxWake::SentenceMarkBatched, "\n"},
      {RxWake::SentenceMarkBatched, "$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wake == RxWake::SentenceMark ? "prompt " : "batched ") << c.mark);
    ComWakeFor(c.wake);
    WaitForEvent(Clock::now(), false);  // takes any wake left from before
    ASSERT_EQ(write(master_, "PMGN,1*", 7), 7);
    auto start = Clock::now();
    WaitForEvent(start + milliseconds(400), false);
    EXPECT_GE(Since(start), milliseconds(400));

    ASSERT_EQ(write(master_, c.mark, 1), 1);
    start = Clock::now();
    WaitForEvent(start + milliseconds(5000), false);
    EXPECT_LT(Since(start), milliseconds(2500));
    std::string got;
    ASSERT_TRUE(Until([&] {
      while (ComCharReady()) got.push_back(static_cast<char>(ComGetChar()));
      return got.size() >= 8;
    }));
    EXPECT_EQ(got, std::string("PMGN,1*") + c.mark);
  }
}

// Bytes held back for a line end still reach the ring: before the waiter's
// deadline, and when the waiter stops asking for sentences.
TEST_F(SerialTest, BytesHeldForALineEndAreDeliveredBeforeTheDeadlineAndAtAModeChange) {
  const struct {
    const char* name;
    bool deadline;
    bool anyByte;
  } cases[] = {
      {"deadline", true, false},
      {"any byte wanted", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), "");
    const auto deadline = Clock::now() + milliseconds(600);
    ComWakeFor(RxWake::SentenceMark, c.deadline ? std::optional(deadline) : std::nullopt);
    ASSERT_EQ(write(master_, "$PMGN,1*", 8), 8);
    if (c.anyByte) {
      std::this_thread::sleep_for(milliseconds(100));
      ComWakeFor(RxWake::AnyByte);
    }
    std::string got;
    ASSERT_TRUE(Until([&] {
      while (ComCharReady()) got.push_back(static_cast<char>(ComGetChar()));
      return got.size() >= 8;
    }));
    EXPECT_EQ(got, "$PMGN,1*");
    if (c.deadline) {
      EXPECT_LT(Clock::now(), deadline + milliseconds(500));
    }
    ComClose();
  }
}

// A burst far larger than the ring, arriving while the reader of the ring
// is busy elsewhere, is not cut: what does not fit waits in the device
// until there is room.
TEST_F(SerialTest, BurstLargerThanTheRingArrivesWholeWhenReadLate) {
  ASSERT_EQ(Open(), "");
  std::string burst;
  for (int i = 0; burst.size() < 40000; ++i) burst += "$PMGNTRK," + std::to_string(i) + "*00\r\n";
  std::thread unit([&] {
    std::size_t done = 0;
    while (done < burst.size()) {
      pollfd p{master_, POLLOUT, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = write(master_, burst.data() + done, burst.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  });
  ComWakeFor(RxWake::SentenceMarkBatched);
  std::this_thread::sleep_for(milliseconds(300));
  std::string got;
  EXPECT_TRUE(Until([&] {
    while (ComCharReady()) got.push_back(static_cast<char>(ComGetChar()));
    return got.size() >= burst.size();
  }));
  unit.join();
  EXPECT_TRUE(got == burst) << got.size() << " of " << burst.size() << " bytes";
}

// A text goes to the device whole and in order, however slowly the other
// side takes it, as long as it takes some within the bound each time; to a
// side that takes nothing more the rest times out after the bound.
TEST_F(SerialTest, TextReachesASlowReaderWholeAndTimesOutWhenNothingIsTaken) {
  ASSERT_EQ(Open(), "");
  // Several times what the pseudo-terminal hands over in one read.
  std::string text;
  while (text.size() < 30000) text += "$PMGNTRK,4709.296,N,01120.797,E," + std::to_string(text.size()) + "*00\r\n";
  std::string got;
  std::atomic<bool> putting{true};
  std::thread unit([&] {
    // Takes what is queued once every 300 ms: the whole text needs several
    // seconds, more than the bound of one wait.
    char buffer[65536];
    while (got.size() < text.size() && !(SendTimedOut() && !putting.load())) {
      std::this_thread::sleep_for(milliseconds(300));
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const auto start = Clock::now();
  ComPut(text);
  putting = false;
  unit.join();
  EXPECT_FALSE(SendTimedOut());
  EXPECT_GE(Since(start), milliseconds(2100));
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);

  const auto stuck = Clock::now();
  ComPut(text);
  EXPECT_TRUE(SendTimedOut());
  EXPECT_GE(Since(stuck), milliseconds(1900));
  EXPECT_LT(Since(stuck), milliseconds(8000));
}

TEST_F(SerialTest, CloseRestoresTheOriginalSettingsAndReleasesTheDevice) {
  termios before = SlaveSettings();
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);
  before = SlaveSettings();

  ASSERT_EQ(Open(11, 4, 3, 0), "");
  const termios during = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&during), B115200);
  // Taken exclusively: another open file of the device cannot lock it.
  const int other = open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (other >= 0) {  // only root gets past TIOCEXCL
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
  }
#ifdef TIOCGEXCL
  int excl = 0;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &excl), 0);
  EXPECT_NE(excl, 0);
#endif

  ComClose();
  EXPECT_FALSE(ComIsOpen());
  auto same = [&](const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
  };
  EXPECT_TRUE(same(SlaveSettings(), before));
  // Closing again changes nothing.
  testing::internal::CaptureStdout();
  ComClose();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(same(SlaveSettings(), before));
#ifdef TIOCGEXCL
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0);
#endif
  const int again = open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
  close(again);
}

TEST_F(SerialTest, DeviceThatCannotBeTakenGivesOneErrorLineAndStaysClosed) {
  testing_support::TempDir dir;
  dir.Write("plain-file", "not a tty\n");
  const int locker = open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(locker, 0);
  ASSERT_EQ(flock(locker, LOCK_EX | LOCK_NB), 0);
#ifdef TIOCEXCL
  ASSERT_EQ(ioctl(locker, TIOCEXCL), 0);  // as another program holding the line would
#endif
  // The error line, then (except for a file that is no tty) the line that
  // says what to do. The only holder of the busy device is this process,
  // which the hint does not name.
  const std::string nameIt = "Name the device the unit is connected to with Device= in section [COM1] of ";
  struct Case {
    std::string device;
    std::string expect;
    std::string hintHas;
    long lines;
  } cases[] = {
      {dir.File("missing"),
       "ERROR: Cannot open serial device " + dir.File("missing") + " for COM1: No such file or directory.\n ",
       ". " + nameIt, 2},
      {dir.File("plain-file"),
       "ERROR: Cannot use " + dir.File("plain-file") +
           " for COM1: it is not a serial device (not a terminal). " + nameIt,
       "", 1},
      {name_,
       "ERROR: Cannot open serial device " + name_ +
           " for COM1: Device or resource busy.\n Another program is using the device: end that program and "
           "try again.\n",
       "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    PortTable()[0].Device = c.device;
    const std::string out = Open();
    EXPECT_EQ(out.rfind(c.expect, 0), 0u) << out;
    EXPECT_NE(out.find(c.hintHas), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.lines);
    EXPECT_FALSE(ComIsOpen());
    const auto start = Clock::now();
    ComPutChar('$');
    EXPECT_FALSE(SendTimedOut());
    EXPECT_LT(Since(start), milliseconds(100));
    EXPECT_FALSE(ComCharReady());
  }
#ifdef TIOCGEXCL
  int excl = 0;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &excl), 0);
  EXPECT_NE(excl, 0);  // the failed attempt left the holder's exclusive mode alone
#endif
  close(locker);

  // A port without base address is absent: no message at all.
  PortTable()[0].Device = name_;
  PortTable()[0].BaseAdr = 0;
  EXPECT_EQ(Open(), "");
  EXPECT_FALSE(ComIsOpen());
}

TEST_F(SerialTest, VanishedDeviceEndsReceptionAndTheNextByteTimesOut) {
  ASSERT_EQ(Open(), "");
  ASSERT_EQ(write(master_, "ab", 2), 2);
  ASSERT_TRUE(Until([] { return ComCharReady(); }));
  close(master_);
  master_ = -1;
  ASSERT_TRUE(Until([] { return ComReceptionEnded(); }));
  const auto start = Clock::now();
  ComPutChar('$');
  EXPECT_TRUE(SendTimedOut());
  EXPECT_LT(Since(start), milliseconds(500));
  ComPutChar('x');
  EXPECT_TRUE(SendTimedOut());
  // What had arrived is still there to read.
  EXPECT_EQ(ComGetChar(), 'a');
  EXPECT_EQ(ComGetChar(), 'b');
  const auto closing = Clock::now();
  ComClose();
  EXPECT_LT(Since(closing), milliseconds(1500));
  EXPECT_FALSE(ComIsOpen());
}

// A unit that takes nothing: once the kernel's queue is full a byte waits
// a bounded time, then SendTimedOut is set; a close from another thread
// cuts such a wait short.
TEST_F(SerialTest, ByteNobodyTakesTimesOutAndCloseEndsTheWait) {
  ASSERT_EQ(Open(), "");
  const auto start = Clock::now();
  int sent = 0;
  while (sent < 1 << 20) {
    ComPutChar('x');
    if (SendTimedOut()) break;
    ++sent;
  }
  ASSERT_TRUE(SendTimedOut());
  EXPECT_GT(sent, 0);
  EXPECT_GE(Since(start), milliseconds(1900));
  EXPECT_LT(Since(start), milliseconds(8000));

  std::atomic<bool> done{false};
  std::thread putter([&] {
    ComPutChar('y');
    done = true;
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(done.load());
  const auto closing = Clock::now();
  ComClose();
  putter.join();
  EXPECT_LT(Since(closing), milliseconds(1500));
  EXPECT_TRUE(SendTimedOut());
  EXPECT_FALSE(ComIsOpen());
}

// A close from another thread (the exit clean-ups of a console break) that
// arrives while the port is being opened must still end the receiver it
// finds, not wait for it for ever.
TEST_F(SerialTest, CloseFromAnotherThreadDuringAnOpenNeverHangs) {
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      ComClose();
      closed = true;
    });
    testing::internal::CaptureStdout();
    ComOpen(0, 11, 4, 3, 0);
    testing::internal::GetCapturedStdout();
    const auto end = Clock::now() + milliseconds(3000);
    while (!closed.load() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(closed.load()) << "close hung in round " << i;
    closer.join();
    ComClose();
  }
}

}  // namespace
