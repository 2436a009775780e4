// The POSIX serial port on a pseudo-terminal the test creates: the port
// opens the slave as COM1, the test plays the unit on the master and looks
// at the slave's settings through a descriptor of its own.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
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
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    name_ = ptsname(master_);
    // Held open for the whole test, as a unit's side would keep the line.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    device_ = name_;
  }

  void TearDown() override {
    port_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Opens the device as COM1; the error or warning text, empty when none.
  std::string Open(LineSettings line = {115200, Parity::None, 8, 1}) {
    port_.reset();
    OpenedPort opened = OpenSerialPort(device_, line, {"COM1", "/etc/trelkin.INI"}, [] { RealClock().Wake(); });
    port_ = std::move(opened.port);
    EXPECT_TRUE(opened.error.empty() || opened.warning.empty());
    EXPECT_EQ(opened.error.empty(), port_ != nullptr);
    return opened.error + opened.warning;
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
      RealClock().WaitUntil(std::min(end, Clock::now() + milliseconds(50)), false);
    }
    return true;
  }

  // Like Until, but waiting through the port, as a waiter that reads the
  // device itself does: only these waits bring bytes into the queue then.
  template <typename Cond>
  bool UntilWaitingOnPort(Cond cond, milliseconds limit = milliseconds(3000)) {
    const auto end = Clock::now() + limit;
    while (!cond()) {
      if (Clock::now() >= end) return false;
      port_->WaitForBytes(RealClock(), end);
    }
    return true;
  }

  std::string TakeAll() {
    std::string got;
    while (port_->Ready()) got.push_back(static_cast<char>(port_->Get()));
    return got;
  }

  // Waits through the port until count bytes have come (or 3 s have
  // passed), and returns what came.
  std::string TakeWaitingOnPort(std::size_t count) {
    std::string got;
    UntilWaitingOnPort([&] {
      got += TakeAll();
      return got.size() >= count;
    });
    return got;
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
  std::string device_;
  std::unique_ptr<SerialPort> port_;
};

// A pseudo-terminal may keep only some of the line settings (Linux forces
// 8 data bits and clears the parity enable bit, keeping the rest): what it
// keeps must be what was asked for, and anything it changed must give the
// warning, which therefore proves the request itself.
TEST_F(SerialTest, AppliesEveryLineSettingInRawModeWithoutFlowControl) {
  std::vector<LineSettings> cases;
  for (uint32_t baud : kBaudRates) cases.push_back({baud, Parity::None, 8, 1});
  for (uint8_t p = 0; p < 5; ++p) cases.push_back({4800, static_cast<Parity>(p), 8, 1});
  for (uint8_t d = 5; d <= 8; ++d) cases.push_back({9600, Parity::None, d, 2});
  for (const LineSettings& c : cases) {
    const std::size_t speedIndex = std::find(kBaudRates.begin(), kBaudRates.end(), c.baud) - kBaudRates.begin();
    const auto parity = static_cast<std::size_t>(c.parity);
    SCOPED_TRACE(LineSettingsText(c));
    const std::string out = Open(c);
    ASSERT_TRUE(port_ != nullptr);
    const termios t = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), kSpeeds[speedIndex]);
    EXPECT_EQ(cfgetispeed(&t), kSpeeds[speedIndex]);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2);
    // SPACE, ODD, MARK, EVEN, NONE
    const bool wantEnabled[5] = {true, true, true, true, false};
    const bool wantOdd[5] = {false, true, true, false, false};
    EXPECT_EQ((t.c_cflag & PARODD) != 0, wantOdd[parity]);
#ifdef CMSPAR
    const bool wantSticky[5] = {true, false, true, false, false};
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, wantSticky[parity]);
#endif
    const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    const bool kept = (t.c_cflag & CSIZE) == sizes[c.dataBits - 5] && ((t.c_cflag & PARENB) != 0) == wantEnabled[parity];
    const std::string warning = "Serial device " + name_ + " for COM1 did not accept the line settings " +
                                std::to_string(c.baud) + " bps, parity " + std::string(kParityNames[parity]) + ", " +
                                std::to_string(c.dataBits) + " data bits, " + std::to_string(c.stopBits) +
                                (c.stopBits == 1 ? " stop bit." : " stop bits.");
    EXPECT_EQ(out, kept ? "" : warning);

    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
#ifdef CRTSCTS
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
#endif
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    port_->Close();
  }
}

TEST_F(SerialTest, BytesCrossBothWaysUnchanged) {
  ASSERT_EQ(Open(), "");
  SerialPort& port = *port_;
  EXPECT_FALSE(port.Ready());
  const std::string toHost("$PMGNVER,1\r\n\0\xFF\x7F\x11\x13\x03", 18);
  ASSERT_EQ(write(master_, toHost.data(), toHost.size()), static_cast<ssize_t>(toHost.size()));
  std::string got;
  ASSERT_TRUE(Until([&] {
    while (port.Ready()) {
      const uint8_t peeked = port.Peek();
      EXPECT_TRUE(port.Ready());
      const uint8_t c = port.Get();
      EXPECT_EQ(peeked, c);
      got.push_back(static_cast<char>(c));
    }
    return got.size() >= toHost.size();
  }));
  EXPECT_EQ(got, toHost);
  EXPECT_FALSE(port.Ready());

  const std::string toUnit("$PMGNCMD,VERSION*28\r\n\0\xFF\n", 24);
  ASSERT_EQ(port.Write(toUnit.substr(0, 5)), WriteResult::Ok);
  ASSERT_EQ(port.Write(toUnit.substr(5)), WriteResult::Ok);
  EXPECT_EQ(ReadMaster(toUnit.size()), toUnit);
}

// A waiter for sentences is not woken by bytes that cannot end a sentence:
// they wait (in the ring, or held by the device until a line end) until a
// line end comes, or with batching also a "$", which wakes it at once.
TEST_F(SerialTest, SentenceWaiterIsWokenOnlyByALineEndOrADollar) {
  ASSERT_EQ(Open(), "");
  SerialPort& port = *port_;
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
    port.WakeFor(c.wake);
    RealClock().WaitUntil(Clock::now(), false);  // takes any wake left from before
    ASSERT_EQ(write(master_, "PMGN,1*", 7), 7);
    auto start = Clock::now();
    RealClock().WaitUntil(start + milliseconds(400), false);
    EXPECT_GE(Since(start), milliseconds(400));

    ASSERT_EQ(write(master_, c.mark, 1), 1);
    start = Clock::now();
    RealClock().WaitUntil(start + milliseconds(5000), false);
    EXPECT_LT(Since(start), milliseconds(2500));
    std::string got;
    ASSERT_TRUE(Until([&] {
      while (port.Ready()) got.push_back(static_cast<char>(port.Get()));
      return got.size() >= 8;
    }));
    EXPECT_EQ(got, std::string("PMGN,1*") + c.mark);
  }
}

// Bytes held back for a line end still reach the ring: before the waiter's
// deadline, and when the waiter stops asking for sentences; whether the
// receiver thread reads them or the waiter itself.
TEST_F(SerialTest, BytesHeldForALineEndAreDeliveredBeforeTheDeadlineAndAtAModeChange) {
  const struct {
    const char* name;
    bool deadline;
    bool anyByte;
    bool onPort;  // the waiter reads the device itself
  } cases[] = {
      {"deadline", true, false, false},
      {"any byte wanted", false, true, false},
      {"deadline, waiter reading", true, false, true},
      {"any byte wanted after the waiter read", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), "");
    SerialPort& port = *port_;
    const auto deadline = Clock::now() + milliseconds(600);
    port.WakeFor(RxWake::SentenceMark, c.deadline ? std::optional(deadline) : std::nullopt);
    ASSERT_EQ(write(master_, "$PMGN,1*", 8), 8);
    if (c.anyByte) {
      if (c.onPort) {
        port.WaitForBytes(RealClock(), Clock::now() + milliseconds(100));
      } else {
        std::this_thread::sleep_for(milliseconds(100));
      }
      port.WakeFor(RxWake::AnyByte);
    }
    std::string got;
    const auto take = [&] {
      got += TakeAll();
      return got.size() >= 8;
    };
    ASSERT_TRUE(c.onPort && !c.anyByte ? UntilWaitingOnPort(take) : Until(take));
    EXPECT_EQ(got, "$PMGN,1*");
    if (c.deadline) {
      EXPECT_LT(Clock::now(), deadline + milliseconds(500));
    }
    port.Close();
  }
}

// A waiter for sentence marks that waits through the port reads the device
// itself: a partial line stays in the device, the line end ends the wait
// at once, and while the waiter is busy elsewhere nothing is read (the
// receiver thread is parked) until it waits again or asks for anything
// else. Once a line ended in LF, a "$" no longer ends a line: a sentence
// ended by CR alone is read with the next line end, split at the "$" as
// before.
TEST_F(SerialTest, WaiterReadingTheDeviceWakesForLineEndsAndLeavesTheRestInTheDevice) {
  ASSERT_EQ(Open(), "");
  SerialPort& port = *port_;
  port.WakeFor(RxWake::SentenceMark);
  ASSERT_EQ(write(master_, "$PMGN,1*", 8), 8);
  EXPECT_FALSE(UntilWaitingOnPort([] { return false; }, milliseconds(300)));
  EXPECT_EQ(TakeAll(), "$");  // a "$" ends a line until a line has ended in LF

  // The line end arrives while the waiter waits.
  std::thread unit([&] { ASSERT_EQ(write(master_, "\r\n", 2), 2); });
  const auto start = Clock::now();
  std::string got;
  ASSERT_TRUE(UntilWaitingOnPort([&] {
    got += TakeAll();
    return got.size() >= 9;
  }));
  unit.join();
  EXPECT_LT(Since(start), milliseconds(2500));
  EXPECT_EQ(got, "PMGN,1*\r\n");

  // Nothing is read while the waiter does not wait.
  ASSERT_EQ(write(master_, "$PMGN,2*\r$PMGN,3*\r\n", 19), 19);
  EXPECT_FALSE(Until([&] { return port.Ready(); }, milliseconds(300)));
  EXPECT_EQ(TakeWaitingOnPort(19), "$PMGN,2*\r$PMGN,3*\r\n");

  // Asked for anything else, the receiver thread reads again.
  port.WakeFor(RxWake::AnyByte);
  ASSERT_EQ(write(master_, "x", 1), 1);
  EXPECT_TRUE(Until([&] { return port.Ready(); }));
  EXPECT_EQ(TakeAll(), "x");
}

// A waiter that lets bytes gather reads the device itself as well on a
// line so slow that a pause would gather less than two sentences; on a
// fast line the receiver thread keeps reading for it.
TEST_F(SerialTest, BatchedWaiterReadsTheDeviceItselfOnlyOnASlowLine) {
  for (const uint32_t bps : {4800u, 115200u}) {
    SCOPED_TRACE(bps);
    ASSERT_EQ(Open({bps, Parity::None, 8, 1}), "");
    SerialPort& port = *port_;
    port.WakeFor(RxWake::SentenceMarkBatched);
    ASSERT_EQ(write(master_, "$PMGN,1*\r\n", 10), 10);
    EXPECT_EQ(TakeWaitingOnPort(10), "$PMGN,1*\r\n");
    // The receiver thread may have read the first sentence before the
    // waiter looked: wait on the port once, as the waiter does before each
    // sentence, so that on a slow line the thread is parked from here on.
    port.WaitForBytes(RealClock(), Clock::now());
    ASSERT_EQ(write(master_, "$PMGN,2*\r\n", 10), 10);
    const bool readWithoutWaiting = Until([&] { return port.Ready(); }, milliseconds(bps == 4800 ? 300 : 3000));
    EXPECT_EQ(readWithoutWaiting, bps != 4800);
    EXPECT_EQ(TakeWaitingOnPort(10), "$PMGN,2*\r\n");
    TearDown();
    SetUp();
  }
}

// The waiter reading the device still ends its wait at once for a wake of
// the clock (a user break), a hang-up in the middle of a line (and does not
// spin afterwards) and a close from another thread.
TEST_F(SerialTest, WaiterReadingTheDeviceEndsForABreakAHangUpAndAClose) {
  const auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1000000);
  };
  const char* const kinds[] = {"break", "hang-up", "close"};
  for (const std::string kind : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Open(), "");
    SerialPort& port = *port_;
    port.WakeFor(RxWake::SentenceMark);
    ASSERT_EQ(write(master_, "$PMGN,1*\r\n", 10), 10);
    EXPECT_EQ(TakeWaitingOnPort(10), "$PMGN,1*\r\n");
    ASSERT_EQ(write(master_, "$PMGN,2", 7), 7);
    port.WaitForBytes(RealClock(), Clock::now());  // takes any wake left from before
    std::thread other([&] {
      if (kind == "break") RealClock().Wake();
      if (kind == "hang-up") {
        close(master_);
        master_ = -1;
      }
      if (kind == "close") port.Close();
    });
    const auto start = Clock::now();
    port.WaitForBytes(RealClock(), start + milliseconds(5000));
    if (kind == "hang-up") {
      ASSERT_TRUE(UntilWaitingOnPort([&] { return port.ReceptionEnded(); }));
    }
    EXPECT_LT(Since(start), milliseconds(2500));
    other.join();
    if (kind != "break") {
      // Nothing more can come: a wait lasts until its deadline, asleep.
      const auto cpu = threadCpu();
      const auto quiet = Clock::now();
      port.WaitForBytes(RealClock(), quiet + milliseconds(300));
      EXPECT_GE(Since(quiet), milliseconds(250));
      EXPECT_LT(threadCpu() - cpu, milliseconds(50));
    }
    TearDown();
    SetUp();
  }
}

// A burst far larger than the ring, arriving while the reader of the ring
// is busy elsewhere, is not cut: what does not fit waits in the device
// until there is room.
TEST_F(SerialTest, BurstLargerThanTheRingArrivesWholeWhenReadLate) {
  ASSERT_EQ(Open(), "");
  SerialPort& port = *port_;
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
  port.WakeFor(RxWake::SentenceMarkBatched);
  std::this_thread::sleep_for(milliseconds(300));
  std::string got;
  EXPECT_TRUE(Until([&] {
    while (port.Ready()) got.push_back(static_cast<char>(port.Get()));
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
  SerialPort& port = *port_;
  // Several times what the pseudo-terminal hands over in one read.
  std::string text;
  while (text.size() < 30000) text += "$PMGNTRK,4709.296,N,01120.797,E," + std::to_string(text.size()) + "*00\r\n";
  std::string got;
  std::atomic<bool> failed{false};
  std::thread unit([&] {
    // Takes what is queued once every 300 ms: the whole text needs several
    // seconds, more than the bound of one wait.
    char buffer[65536];
    while (got.size() < text.size() && !failed.load()) {
      std::this_thread::sleep_for(milliseconds(300));
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const auto start = Clock::now();
  const WriteResult result = port.Write(text);
  failed = result != WriteResult::Ok;
  unit.join();
  EXPECT_EQ(result, WriteResult::Ok);
  EXPECT_GE(Since(start), milliseconds(2100));
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);

  const auto stuck = Clock::now();
  EXPECT_EQ(port.Write(text), WriteResult::TimedOut);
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

  ASSERT_EQ(Open(), "");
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

  port_->Close();
  auto same = [&](const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
  };
  EXPECT_TRUE(same(SlaveSettings(), before));
  // Closing again (or destroying the closed port) changes nothing.
  port_->Close();
  port_.reset();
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
       "Cannot open serial device " + dir.File("missing") + " for COM1: No such file or directory.\r\n ",
       ". " + nameIt, 2},
      {dir.File("plain-file"),
       "Cannot use " + dir.File("plain-file") + " for COM1: it is not a serial device (not a terminal). " + nameIt,
       "", 1},
      {name_,
       "Cannot open serial device " + name_ +
           " for COM1: Device or resource busy.\r\n Another program is using the device: end that program and "
           "try again.",
       "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    device_ = c.device;
    const std::string out = Open();
    EXPECT_EQ(out.rfind(c.expect, 0), 0u) << out;
    EXPECT_NE(out.find(c.hintHas), std::string::npos) << out;
    long lines = 1;
    for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, c.lines) << out;
    EXPECT_EQ(port_, nullptr);
  }
#ifdef TIOCGEXCL
  int excl = 0;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &excl), 0);
  EXPECT_NE(excl, 0);  // the failed attempt left the holder's exclusive mode alone
#endif
  close(locker);

  // In place of such a port the run gets one that takes every byte at once
  // and never receives one.
  const std::unique_ptr<SerialPort> none = MakeDisconnectedPort();
  const auto start = Clock::now();
  EXPECT_EQ(none->Write("$PMGNCMD,VERSION*28\r\n"), WriteResult::Ok);
  EXPECT_LT(Since(start), milliseconds(100));
  EXPECT_FALSE(none->Ready());
  EXPECT_FALSE(none->ReceptionEnded());
}

TEST_F(SerialTest, VanishedDeviceEndsReceptionAndTheNextByteTimesOut) {
  ASSERT_EQ(Open(), "");
  SerialPort& port = *port_;
  ASSERT_EQ(write(master_, "ab", 2), 2);
  ASSERT_TRUE(Until([&] { return port.Ready(); }));
  close(master_);
  master_ = -1;
  ASSERT_TRUE(Until([&] { return port.ReceptionEnded(); }));
  const auto start = Clock::now();
  EXPECT_EQ(port.Write("$"), WriteResult::Vanished);
  EXPECT_LT(Since(start), milliseconds(500));
  EXPECT_EQ(port.Write("x"), WriteResult::Vanished);
  // What had arrived is still there to read.
  EXPECT_EQ(port.Get(), 'a');
  EXPECT_EQ(port.Get(), 'b');
  const auto closing = Clock::now();
  port.Close();
  EXPECT_LT(Since(closing), milliseconds(1500));
}

// A unit that takes nothing: once the kernel's queue is full a byte waits
// a bounded time, then the write times out; a close from another thread
// cuts such a wait short.
TEST_F(SerialTest, ByteNobodyTakesTimesOutAndCloseEndsTheWait) {
  ASSERT_EQ(Open(), "");
  SerialPort& port = *port_;
  auto start = Clock::now();
  int sent = 0;
  WriteResult result = WriteResult::Ok;
  while (sent < 1 << 20 && (result = port.Write("x")) == WriteResult::Ok) ++sent;
  ASSERT_EQ(result, WriteResult::TimedOut);
  EXPECT_GT(sent, 0);
  EXPECT_GE(Since(start), milliseconds(1900));
  EXPECT_LT(Since(start), milliseconds(8000));

  std::atomic<bool> waiting{false};
  std::atomic<WriteResult> late{WriteResult::Ok};
  std::thread putter([&] {
    waiting = true;
    late = port.Write("y");
  });
  // Once the writer waits, the close must end that wait long before the
  // two seconds a write is given.
  while (!waiting.load()) std::this_thread::yield();
  start = Clock::now();
  port.Close();
  putter.join();
  EXPECT_LT(Since(start), milliseconds(1900));
  EXPECT_NE(late.load(), WriteResult::Ok);
}

// The exit clean-up (a console break on another thread) closes every open
// port; one that meets an open under way waits for it and closes that port
// too, rather than hanging.
TEST_F(SerialTest, ClosingAllPortsDuringAnOpenNeverHangs) {
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      CloseAllSerialPorts();
      closed = true;
    });
    ASSERT_EQ(Open(), "");
    closer.join();
    ASSERT_TRUE(closed.load());
    // Either way the port is usable as an object and closes cleanly.
    port_->Close();
    port_.reset();
  }
}

}  // namespace
