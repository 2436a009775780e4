// The signal guard in this process: with the defaults (DisableBreak and
// DisableCtrlC on) SIGQUIT is ignored and SIGTERM sets UserBreak and wakes
// a blocked wait. Without the guard the signals end the program;
// that is seen from outside, in the end-to-end break tests.
#include "platform/user_break.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/clock.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace trelkin;

TEST(BreakGuard, SignalsBecomeUserBreakAndWakeTheWait) {
  SignalsInit();
  EXPECT_FALSE(BreakGuardInstalled());
  InstallBreakGuard({true, true});
  InstallBreakGuard({false, false});  // a second call changes nothing
  EXPECT_TRUE(BreakGuardInstalled());
  EXPECT_FALSE(UserBreak());

  // Ignored: were it the console break, this test program would end here.
  ASSERT_EQ(kill(getpid(), SIGQUIT), 0);
  RealClock().WaitUntil(Clock::now() + milliseconds(150), false);
  EXPECT_FALSE(UserBreak());

  // UserBreak is never cleared, so one process sees one break; SIGINT and
  // SIGHUP are covered by the end-to-end tests.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  const auto start = Clock::now();
  const auto end = start + milliseconds(3000);
  while (!UserBreak() && Clock::now() < end) RealClock().WaitUntil(end, false);
  EXPECT_TRUE(UserBreak());
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
}

}  // namespace
