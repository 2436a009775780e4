// The fault campaign against the unit: a line that garbles, floods, drops
// bits, falls silent or hangs up, and a unit that answers the wrong command.
// Every backup overwrites an older one. Each run ends with its code; a run
// that ends early has switched the unit's modes back (the emergency
// sentences reach the unit when the line is still there) and kept the old
// backup byte for byte; a run that finishes has written only sentences the
// unit holds, all of them when the handshake could recover every fault.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fault_support.h"
#include "nmea/checksum.h"

namespace fault_test {
namespace {

// What a finished backup holds: every waypoint; some of them; or sentences
// with valid checksums of which those that are the unit's come in order
// (bit errors: two flips of the same bit in one sentence cancel out in the
// sentence checksum, so no receiver can tell such a sentence from a sound
// one).
enum class Content { All, Some, ChecksumValid };

struct LineFault {
  const char* name;
  std::vector<std::string> sim;    // fault switches
  std::vector<std::string> args;   // trelkin's command after "bw out.wpt"
  std::set<int> codes;             // accepted exit codes
  Content content;                 // what a finished backup holds
  bool lineStays;                  // the unit is still there at the end
};

const std::vector<LineFault>& Faults() {
  const std::set<int> anyBackupEnd = {0, 151, 152, 153, 154, 158, 159, 160, 180, 181, 182, 183};
  static const std::vector<LineFault> faults = {
      {"noise between and inside sentences, handshake", {"--garbage", "--noise-inside"}, {"-hs", "-tm"}, {0}, Content::All, true},
      {"noise inside sentences, no handshake", {"--noise-inside", "--seed", "3"}, {"-tm"}, {0}, Content::Some, true},
      // Over-long lines and floods at 1 Mbps: a loaded machine may drop
      // bytes of the sentence after them, which the unit then sends again
      // (after 300 ms); a late acknowledgement may then meet the mode-off
      // at the end (180 to 183). An over-long line may be a sentence the
      // program cannot keep: the run ends with 169 once every other
      // sentence was written.
      {"over-long lines of 5000 bytes", {"--overlong", "5000", "--speed", "1000000", "--ack-timeout-ms", "300"}, {"-hs", "-tm"}, {169, 180, 181, 182, 183}, Content::All, true},
      {"NUL flood of 5000 bytes", {"--nul-flood", "5000", "--speed", "1000000", "--ack-timeout-ms", "300"}, {"-hs", "-tm"}, {0, 180, 181, 182, 183}, Content::All, true},
      {"bit errors, seed 1", {"--bit-errors", "0.002", "--seed", "1", "--ack-timeout-ms", "300"}, {"-hs", "-tm", "-retries=3", "-timeout=1"}, anyBackupEnd, Content::ChecksumValid, true},
      {"bit errors, seed 2", {"--bit-errors", "0.002", "--seed", "2", "--ack-timeout-ms", "300"}, {"-hs", "-tm", "-retries=3", "-timeout=1"}, anyBackupEnd, Content::ChecksumValid, true},
      {"bit errors, seed 3, no handshake", {"--bit-errors", "0.001", "--seed", "3"}, {"-tm", "-retries=3", "-timeout=1"}, anyBackupEnd, Content::ChecksumValid, true},
      {"silence mid-list", {"--silent-after", "5"}, {"-hs", "-tm", "-timeout=1"}, {160}, Content::Some, true},
      {"hang-up mid-list", {"--hangup-after", "5"}, {"-hs", "-tm"}, {160}, Content::Some, false},
      {"hang-up mid-handshake", {"--hangup-on", "HANDON"}, {"-hs", "-tm"}, {152}, Content::Some, false},
      {"waypoints answered with the version", {"--wrong-answer", "WAYPOINT=VERSION"}, {"-hs", "-tm", "-timeout=1", "-retries=1"}, {158}, Content::Some, true},
  };
  return faults;
}

// One case per fault, so they run side by side.
class FaultUnitLine : public testing::TestWithParam<std::size_t> {};

TEST_P(FaultUnitLine, EndsWithItsCodeModesOffAndTheOldBackupKept) {
  const std::vector<std::string> unitWaypoints =
      LinesWith(testing_support::ReadFile(backup_test::kSample), "$PMGNWPL,");
  {
    const LineFault& f = Faults()[GetParam()];
    SCOPED_TRACE(f.name);
    Bench bench;
    // A generous acknowledgement time, so that a loaded machine does not
    // make the unit send sentences again on top of the fault.
    std::vector<std::string> simArgs = {"--data", backup_test::kSample, "--ack-timeout-ms", "3000"};
    simArgs.insert(simArgs.end(), f.sim.begin(), f.sim.end());
    ASSERT_TRUE(bench.Start(simArgs));
    bench.dir.Write("out.wpt", kOld);
    std::vector<std::string> args = {"bw", "out.wpt"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const RunResult r = bench.Run(args, "o");
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(f.codes.count(r.exitCode)) << "exit " << r.exitCode << "\n" << r.out;
    const bool handshake = std::find(f.args.begin(), f.args.end(), "-hs") != f.args.end();
    const std::string file = bench.dir.Read("out.wpt");
    // 169: the run completed without the sentences too long to keep.
    if (r.exitCode == 0 || r.exitCode == 169) {
      const std::vector<std::string> got = Sentences(file);
      if (f.content == Content::ChecksumValid) {
        std::vector<std::string> sound;
        for (const auto& line : got) {
          EXPECT_TRUE(trelkin::ChecksumValid(line)) << line;
          if (std::find(unitWaypoints.begin(), unitWaypoints.end(), line) != unitWaypoints.end())
            sound.push_back(line);
        }
        EXPECT_TRUE(InOrderWithin(sound, unitWaypoints)) << file;
      } else {
        EXPECT_TRUE(InOrderWithin(got, unitWaypoints)) << file;
      }
      if (f.content == Content::All) {
        EXPECT_EQ(got, unitWaypoints);
      }
    } else {
      EXPECT_EQ(file, kOld);
    }
    EXPECT_EQ(LeftoverTemporaries(bench.dir.path(), "out.wpt"), std::vector<std::string>{});
    if (f.lineStays) {
      ExpectModesOffLast(bench.sim.Received(), r.exitCode, handshake, true);
    } else {
      // The device is gone: the program says the mode-off could not be sent.
      EXPECT_NE(r.out.find("ERROR"), std::string::npos) << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultUnitLine, testing::Range<std::size_t>(0, Faults().size()));

// A unit that hangs up on the first sentence of a restore: the upload ends
// with its code at once (even without a time limit: a vanished device can
// never answer), says the modes could not be switched back, and leaves the
// file alone.
TEST(FaultUnit, HangUpMidRestoreEndsTheUploadWithItsCode) {
  Bench bench;
  bench.runLimit = std::chrono::milliseconds(20000);
  ASSERT_TRUE(bench.Start({"--hangup-on", "UPLOAD"}));
  const std::string sample = testing_support::ReadFile(backup_test::kSample);
  bench.dir.Write("restore.wpt", sample);
  const RunResult r = bench.Run({"r", "restore.wpt", "-hs", "-tm", "-timeout=0"});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 168) << r.out;
  EXPECT_NE(r.out.find("ERROR: Could not end HANDSHAKE MODE on GPS. Power Cycle unit!"), std::string::npos) << r.out;
  EXPECT_EQ(bench.dir.Read("restore.wpt"), sample);
}

// A unit that does not get the acknowledgement in time sends the same
// sentence again: the backup holds it once.
TEST(FaultUnit, SentencesSentAgainForALateAcknowledgementAreWrittenOnce) {
  Bench bench;
  ASSERT_TRUE(bench.Start({"--data", backup_test::kSample, "--lose-ack", "3"}));
  const RunResult r = bench.Run({"bw", "out.wpt", "-hs"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Sentences(bench.dir.Read("out.wpt")),
            LinesWith(testing_support::ReadFile(backup_test::kSample), "$PMGNWPL,"));
  const std::vector<std::string> sent = bench.sim.Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "$PMGNWPL,4808.317,N,01134.400,E,0000520,M,FRAUENK,Frauenkirche,c*26"), 2);
}

}  // namespace
}  // namespace fault_test
