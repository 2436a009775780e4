// The fault campaign with signals: SIGINT, SIGTERM and SIGHUP at 20 moments
// (seeded, so every run uses the same ones) spread over a backup that
// overwrites an older one and a restore, both with the handshake and the
// transfer mode. Each run ends either finished (exit 0) or in the orderly
// stop of a user break (exit 2); the terminal's settings are back as they
// were (stty -g), the unit's modes are off, and the backup file is either
// the old one or the whole new one, with no temporary file beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"

namespace fault_test {
namespace {

using std::chrono::milliseconds;

struct SignalRun {
  bool restore = false;
  int signal = 0;
  int delayMs = 0;
  std::unique_ptr<Bench> bench = std::make_unique<Bench>();
  std::unique_ptr<testing_support::Child> child = std::make_unique<testing_support::Child>();
  std::string sttyBefore;
};

const char* SignalName(int s) { return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "SIGHUP"; }

TEST(FaultSignals, TwentyMomentsAcrossABackupAndARestoreEachEndInAnOrderlyStop) {
  const std::string sample = testing_support::ReadFile(backup_test::kSample);
  std::mt19937 random(20261222);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<SignalRun> runs(20);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SignalRun& run = runs[i];
    run.restore = i % 2 == 1;
    run.signal = signals[random() % 3];
    run.delayMs = static_cast<int>(random() % 1200);
    Bench& b = *run.bench;
    if (run.restore) {
      ASSERT_TRUE(b.Start({"--save", b.dir.File("unit.wpt"), "--slow-ms", "4"}));
      b.dir.Write("restore.wpt", sample);
    } else {
      ASSERT_TRUE(b.Start({"--data", backup_test::kSample, "--speed", "57600"}));
      b.dir.Write("out.wpt", kOld);
    }
    run.sttyBefore = SttySettings(b.sim.device());
    ASSERT_FALSE(run.sttyBefore.empty());
    const std::vector<std::string> args = run.restore ? std::vector<std::string>{"r", "restore.wpt", "-hs", "-tm"}
                                                      : std::vector<std::string>{"ba", "out.wpt", "-hs", "-tm"};
    ASSERT_TRUE(b.Launch(*run.child, args));
    if (!run.restore) run.child->Write("o");
  }
  // Each moment is counted from the program's banner, written once its
  // signal handling is in place. Both transfers last well beyond the
  // latest moment (the unit acknowledges each uploaded sentence after a
  // few milliseconds, and sends its lists at half the usual speed), so
  // that a loaded machine, which notices the banner late, still puts most
  // moments inside them.
  std::vector<std::thread> senders;
  for (SignalRun& run : runs) {
    senders.emplace_back([&run] {
      Eventually([&] { return run.child->OutputSoFar().find("Trelkin v") != std::string::npos; }, milliseconds(20000));
      std::this_thread::sleep_for(milliseconds(run.delayMs));
      run.child->Signal(run.signal);
    });
  }
  for (auto& t : senders) t.join();

  int stopped = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SignalRun& run = runs[i];
    Bench& b = *run.bench;
    SCOPED_TRACE(std::string(run.restore ? "restore" : "backup") + ", " + SignalName(run.signal) + " at " +
                 std::to_string(run.delayMs) + " ms (run " + std::to_string(i) + ")");
    const RunResult r = run.child->Wait(milliseconds(60000));
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << "exit " << r.exitCode << "\n" << r.out;
    if (r.exitCode == 2) {
      ++stopped;
      EXPECT_NE(r.out.find("User Break!"), std::string::npos) << r.out;
    }
    EXPECT_EQ(SttySettings(b.sim.device()), run.sttyBefore);
    EXPECT_TRUE(Eventually([&] { return UnitModesOff(b.sim.Transcript()); }, milliseconds(5000)));
    if (run.restore) {
      EXPECT_EQ(b.dir.Read("restore.wpt"), sample);
      if (r.exitCode == 0) {
        EXPECT_EQ(Sentences(b.dir.Read("unit.wpt")), Sentences(sample));
      }
    } else {
      const std::string file = b.dir.Read("out.wpt");
      if (r.exitCode == 0) {
        EXPECT_EQ(Sentences(file), Sentences(sample));
      } else {
        EXPECT_EQ(file, kOld);
      }
      EXPECT_EQ(LeftoverTemporaries(b.dir.path(), "out.wpt"), std::vector<std::string>{});
    }
  }
  // The moments must mostly fall inside the transfers to prove anything.
  EXPECT_GE(stopped, 10);
}

// A break while the program waits for the unit's answer to transfer on:
// the unit may already be in transfer mode, so the emergency transfer off
// goes out. The unit here acts on the command only after a delay, well
// after the break.
TEST(FaultSignals, BreakWhileTransferOnIsAnsweredStillSwitchesTransferOff) {
  Bench bench;
  ASSERT_TRUE(bench.Start({"--data", backup_test::kSample, "--slow-ms", "700"}));
  testing_support::Child child;
  ASSERT_TRUE(bench.Launch(child, {"bw", "out.wpt", "-tm"}));
  ASSERT_TRUE(Eventually(
      [&] {
        const auto received = bench.sim.Received();
        return std::find(received.begin(), received.end(), "$PMGNCMD,TON*27") != received.end();
      },
      milliseconds(10000)));
  child.Signal(SIGINT);
  const RunResult r = child.Wait(milliseconds(20000));
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(Eventually(
      [&] {
        const auto t = bench.sim.Transcript();
        return std::any_of(t.begin(), t.end(), [](const auto& e) { return e.text == "transfer mode off"; });
      },
      milliseconds(5000)));
  EXPECT_TRUE(UnitModesOff(bench.sim.Transcript()));
  EXPECT_FALSE(bench.dir.Exists("out.wpt"));
}

}  // namespace
}  // namespace fault_test
