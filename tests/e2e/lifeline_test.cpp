// The lifeline of a front end (TRELKIN_LIFELINE): when the program that
// started trelkin goes away, the pipe's end breaks the run off as SIGHUP
// does, with the unit out of its modes and an older backup intact; so does
// a byte written to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace fault_test {
namespace {

// A pipe whose read end (only) is handed to the child, as a front end does.
struct Lifeline {
  Lifeline() {
    // Both ends are close-on-exec, so the child gets only the dup. If it inherited the write end
    // too, its own copy would keep the pipe open and Cut would never reach it as end of file.
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    inherited = dup(ends[0]);  // without close-on-exec
  }
  ~Lifeline() {
    // A value of -1 marks a descriptor that is already closed. Whoever closes one must set it so,
    // or a number since reused for another file would be closed here.
    for (int fd : {ends[0], ends[1], inherited})
      if (fd >= 0) close(fd);
  }
  std::string Value() const { return "fd:" + std::to_string(inherited); }
  void Cut() {
    close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
  int inherited = -1;
};

TEST(Lifeline, ACutLifelineBreaksABackupOffAsAHangUpDoes) {
  for (const bool byte : {false, true}) {
    SCOPED_TRACE(byte ? "a byte written to it" : "its write end closed");
    Bench b;
    ASSERT_TRUE(b.Start({"--track-points", "400", "--speed", "4800"}));
    b.dir.Write("out.wpt", kOld);
    Lifeline lifeline;
    testing_support::Child child;
    ASSERT_TRUE(b.Launch(child, {"bt", "out.wpt", "-hs", "-tm"},
                         {{"TRELKIN_LIFELINE", lifeline.Value()},
                          {"TRELKIN_EVENTS", "file:" + b.dir.File("events.jsonl")}}));
    // The child has its own copy by now; the parent's is no longer needed.
    close(lifeline.inherited);
    lifeline.inherited = -1;
    child.Write("o");
    // Waiting for four of the 400 track points puts the break inside the running transfer.
    ASSERT_TRUE(Eventually([&] { return Only(b.sim.Sent(), "$PMGNTRK,").size() >= 4; }, std::chrono::seconds(20)));
    if (byte) {
      ASSERT_EQ(write(lifeline.ends[1], "x", 1), 1);
    } else {
      lifeline.Cut();
    }
    const RunResult r = child.Wait(std::chrono::milliseconds(20000));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("\nUser Break! \n"), std::string::npos) << r.out;
    ExpectModesOffLast(b.sim.Received(), 2, true, true);
    // The child may be gone before the unit has worked off the last commands, so its state is
    // polled.
    EXPECT_TRUE(Eventually([&] { return UnitModesOff(b.sim.Transcript()); }, std::chrono::milliseconds(5000)));
    // The old file is unchanged and no temporary is left next to it, so the broken-off backup
    // leaves no partial file behind.
    EXPECT_EQ(b.dir.Read("out.wpt"), kOld);
    EXPECT_EQ(LeftoverTemporaries(b.dir.path(), "out.wpt"), std::vector<std::string>{});
    const std::string events = b.dir.Read("events.jsonl");
    EXPECT_NE(events.find("{\"event\":\"end\",\"code\":2,\"message\":\"User Break!\"}\n"), std::string::npos) << events;
  }
}

// With DisableBreak and DisableCtrlC at 0 the same cut ends the run with 255 instead of 2, and the
// old backup must survive that way too.
TEST(Lifeline, WithoutTheBreakGuardACutIsTheConsoleBreakAsSighupIs) {
  Bench b;
  ASSERT_TRUE(b.Start({"--track-points", "400", "--speed", "4800"}, "DisableBreak=0\r\nDisableCtrlC=0"));
  b.dir.Write("out.wpt", kOld);
  Lifeline lifeline;
  testing_support::Child child;
  ASSERT_TRUE(b.Launch(child, {"bt", "out.wpt"}, {{"TRELKIN_LIFELINE", lifeline.Value()}}));
  close(lifeline.inherited);
  lifeline.inherited = -1;
  child.Write("o");
  ASSERT_TRUE(Eventually([&] { return Only(b.sim.Sent(), "$PMGNTRK,").size() >= 4; }, std::chrono::seconds(20)));
  lifeline.Cut();
  const RunResult r = child.Wait(std::chrono::milliseconds(20000));
  EXPECT_EQ(r.exitCode, 255) << r.out;
  EXPECT_EQ(b.dir.Read("out.wpt"), kOld);
  EXPECT_EQ(LeftoverTemporaries(b.dir.path(), "out.wpt"), std::vector<std::string>{});
}

TEST(Lifeline, AnUnusableValueIsOneWarningAndTheRunGoesOn) {
  Bench b;
  ASSERT_TRUE(b.Start());
  const RunResult r = b.Run({"i"}, std::string(), {{"TRELKIN_LIFELINE", "file:/tmp/x"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("\nWARNING: TRELKIN_LIFELINE=file:/tmp/x is not fd:N; the run goes on without it\n"),
            std::string::npos)
      << r.out;
  // The unit's name in the output shows that the command ran to its result and did not merely exit
  // with 0.
  EXPECT_NE(r.out.find("Unit Name: SIM 315"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace fault_test
