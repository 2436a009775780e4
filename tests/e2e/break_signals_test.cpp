// Breaks through the real program: trelkin waits for an answer from a
// pseudo-terminal that the test creates and never answers (-timeout=0, so
// only a break ends the wait). With the guard (the defaults) SIGINT,
// SIGTERM and SIGHUP are the user break and SIGQUIT is ignored; without it
// every one of them is the console break. Either way the serial device
// gets its settings back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/e2erig.h"

namespace {

using std::chrono::milliseconds;
using testing_support::Child;
using testing_support::E2eRig;
using testing_support::RunResult;

const std::string kNoGuard = "DisableBoot=0\r\nDisableBreak=0\r\nDisableCtrlC=0\r\n";

// A silent line: the master is held and never read or written.
struct SilentLine {
  int master = -1;
  int slave = -1;
  std::string name;
  termios before{};

  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    name = ptsname(master);
    slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || tcgetattr(slave, &before) != 0) return false;
    // Settings no serial driver would leave behind.
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST;
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    return tcsetattr(slave, TCSANOW, &before) == 0 && tcgetattr(slave, &before) == 0;
  }

  bool Restored() const {
    termios now{};
    if (tcgetattr(slave, &now) != 0) return false;
    return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_cflag == before.c_cflag &&
           now.c_lflag == before.c_lflag && cfgetospeed(&now) == cfgetospeed(&before);
  }

  ~SilentLine() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

struct BreakCase {
  std::string name;
  std::string general;      // [General] lines
  std::vector<int> signals;  // sent in order, each once the one before is taken
  int code;
};

struct BreakRun {
  const BreakCase* c;
  std::unique_ptr<E2eRig> rig = std::make_unique<E2eRig>();
  std::unique_ptr<SilentLine> line = std::make_unique<SilentLine>();
  std::unique_ptr<Child> child = std::make_unique<Child>();
};

TEST(BreakSignals, GuardTurnsSignalsIntoUserBreakOrIgnoresThemElseConsoleBreak) {
  const std::vector<BreakCase> cases = {
      {"guard SIGINT", "", {SIGINT}, 2},
      {"guard SIGTERM", "", {SIGTERM}, 2},
      {"guard SIGHUP", "", {SIGHUP}, 2},
      {"guard SIGQUIT ignored", "", {SIGQUIT, SIGTERM}, 2},
      {"no guard SIGINT", kNoGuard, {SIGINT}, 255},
      {"no guard SIGTERM", kNoGuard, {SIGTERM}, 255},
      {"no guard SIGQUIT", kNoGuard, {SIGQUIT}, 255},
      // The guard installed for Ctrl-Break only: Ctrl-C is a console break.
      {"guard without DisableCtrlC", "DisableCtrlC=0\r\n", {SIGQUIT, SIGINT}, 255},
      {"guard without DisableBreak", "DisableBreak=0\r\n", {SIGQUIT}, 255},
  };
  std::vector<BreakRun> runs;
  for (const BreakCase& c : cases) {
    BreakRun run;
    run.c = &c;
    ASSERT_TRUE(run.line->Open()) << c.name;
    run.rig->Install("[General]\r\n" + c.general + "[COM1]\r\nDevice=" + run.line->name + "\r\n");
    ASSERT_TRUE(run.rig->Launch(*run.child, {"i", "-timeout=0", "-v3"})) << c.name;
    runs.push_back(std::move(run));
  }
  // Signals go out only once the program waits on the open port.
  for (BreakRun& run : runs)
    ASSERT_TRUE(testing_support::WaitForOutput(*run.child, "COM-Init done.", milliseconds(10000))) << run.c->name;
  const std::size_t most = 2;
  for (std::size_t i = 0; i < most; ++i) {
    for (BreakRun& run : runs) {
      if (i >= run.c->signals.size()) continue;
      // The next signal goes only once the one before has been taken (or
      // discarded as ignored), so that they arrive in order.
      if (i > 0) {
        const int before = run.c->signals[i - 1];
        ASSERT_TRUE(testing_support::Eventually([&] { return !run.child->SignalPending(before); }))
            << run.c->name;
      }
      run.child->Signal(run.c->signals[i]);
    }
  }
  for (BreakRun& run : runs) {
    const BreakCase& c = *run.c;
    SCOPED_TRACE(c.name);
    const RunResult r = run.child->Wait(milliseconds(10000));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    const bool userBreak = r.out.find("\nUser Break! \n") != std::string::npos;
    EXPECT_EQ(userBreak, c.code == 2) << r.out;
    // The console break ends without a word; the user break with nothing more.
    EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Bye, Bye"), std::string::npos) << r.out;
    EXPECT_TRUE(run.line->Restored());
  }
}

}  // namespace
