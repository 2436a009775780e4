// A user break (SIGINT with the guard on, the default) in the middle of a
// backup: a fresh file goes, an appended file keeps its complete lines, an
// overwritten file keeps its old content.
#include <gtest/gtest.h>
#include <signal.h>

#include "backup_support.h"

namespace backup_test {
namespace {

const std::string kOld = "; an older backup\r\n; kept byte for byte\r\n";

// Waits until the unit has sent the first track sentences.
bool TrackUnderWay(const E2eRig& bench) {
  return testing_support::Eventually([&] { return Only(bench.sim.Sent(), "$PMGNTRK,").size() >= 4; },
                                     std::chrono::seconds(20));
}

TEST(BackupBreak, BreakDuringABackupLeavesTheFileAsItsStateSays) {
  for (const FileFate& c : FileFates()) {
    SCOPED_TRACE(c.how);
    E2eRig bench;
    // About 8 track sentences a second: the break comes long before the end.
    ASSERT_TRUE(bench.Start({"--track-points", "400", "--speed", "4800"}));
    if (c.oldFile) bench.dir.Write("out.wpt", kOld);
    std::vector<std::string> args = {"bt", "out.wpt"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    testing_support::Child child;
    ASSERT_TRUE(bench.Launch(child, args));
    child.Write(c.keys);
    // Wait until the first sentences have been received (the unit's
    // transcript shows them sent), then break.
    ASSERT_TRUE(TrackUnderWay(bench));
    child.Signal(SIGINT);
    const RunResult r = child.Wait(std::chrono::milliseconds(20000));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("\nUser Break! \n"), std::string::npos) << r.out;
    const std::string how = c.how;
    if (how == "fresh") {
      EXPECT_FALSE(bench.dir.Exists("out.wpt"));
    } else if (how == "append") {
      const std::string file = bench.dir.Read("out.wpt");
      ASSERT_EQ(file.rfind(kOld, 0), 0u) << file;
      const std::vector<std::string> appended = CrLfLines(file.substr(kOld.size()));
      ASSERT_GE(appended.size(), 3u) << file;
      EXPECT_EQ(appended[1], kUnitLine);
      const std::vector<std::string> sent = Only(bench.sim.Sent(), "$PMGNTRK,");
      const std::vector<std::string> kept(appended.begin() + 2, appended.end());
      ASSERT_LE(kept.size(), sent.size());
      EXPECT_EQ(kept, std::vector<std::string>(sent.begin(), sent.begin() + kept.size()));
      EXPECT_LT(kept.size(), 400u);
    } else {
      EXPECT_EQ(bench.dir.Read("out.wpt"), kOld);
    }
    EXPECT_EQ(bench.Files(), c.oldFile ? BenchFiles({"out.wpt"}) : BenchFiles());
  }
}

TEST(BackupBreak, ConsoleBreakWithoutTheGuardStillLeavesAnOverwrittenFileUntouched) {
  E2eRig bench;
  // No guard: SIGINT is the console break (exit 255, no message).
  ASSERT_TRUE(bench.Start({"--track-points", "400", "--speed", "4800"},
                          "DisableBreak=0\r\nDisableCtrlC=0\r\nDisableBoot=0"));
  bench.dir.Write("out.wpt", kOld);
  testing_support::Child child;
  ASSERT_TRUE(bench.Launch(child, {"bt", "out.wpt"}));
  child.Write("o");
  ASSERT_TRUE(TrackUnderWay(bench));
  child.Signal(SIGINT);
  const RunResult r = child.Wait(std::chrono::milliseconds(20000));
  EXPECT_EQ(r.exitCode, 255) << r.out;
  EXPECT_EQ(bench.dir.Read("out.wpt"), kOld);
  EXPECT_EQ(bench.Files(), BenchFiles({"out.wpt"})) << "the temporary file was removed";
}

}  // namespace
}  // namespace backup_test
