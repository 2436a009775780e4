// Long sentences in a backup from the simulated unit: waypoints whose
// comments take their sentences past NMEA's 82 characters are kept as they
// came, with and without the handshake; a sentence too long for any line of
// the file ends the run with its own code, after everything else was
// written and the unit's modes were switched back.
#include <gtest/gtest.h>

#include <tuple>

#include "backup_support.h"
#include "fault_support.h"
#include "nmea/checksum.h"

namespace backup_test {
namespace {

using fault_test::ExpectModesOffLast;
using fault_test::kOld;
using fault_test::Sentences;

// A waypoint sentence of exactly length characters.
std::string WaypointOfLength(const std::string& name, std::size_t length) {
  const std::string head = "$PMGNWPL,4808.038,N,01135.000,E,0000545,M," + name + ",";
  const std::string tail = ",a*";
  const std::string s = trelkin::WithChecksum(head + std::string(length - head.size() - tail.size() - 2, 'c') + tail);
  EXPECT_EQ(s.size(), length);
  return s;
}

const std::string kShort = "$PMGNWPL,4807.038,N,01131.000,E,0000545,M,HOME 1,Home,a*";
// A unit's waypoint with a 46-character comment, as the unit sends it.
const std::string kUferlos =
    "$PMGNWPL,4823.964,N,01145.220,E,0000000,M,Uferlos,Herzstueck des Uferlos wird der Markt der Moeg,a*52";

TEST(BackupLong, WaypointsOfUpTo255CharactersAreKeptWithAndWithoutTheHandshake) {
  const std::vector<std::string> waypoints = {trelkin::WithChecksum(kShort), WaypointOfLength("LONG83", 83), kUferlos,
                                              WaypointOfLength("LONG255", 255)};
  testing_support::TempDir data;
  data.Write("long.wpt", Join(waypoints));
  for (const char* handshake : {"-hs=off", "-hs"}) {
    SCOPED_TRACE(handshake);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", data.File("long.wpt")}));
    const RunResult r = bench.Run({"bw", "out.wpt", handshake});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Sentences(bench.dir.Read("out.wpt")), waypoints);
    EXPECT_NE(r.out.find("           4 Waypoint(s) written to out.wpt\n"), std::string::npos) << r.out;
    // Each was acknowledged the first time: the unit never sent one again.
    EXPECT_EQ(Only(bench.sim.Sent(), "$PMGNWPL,"), waypoints);
  }
}

// A 600-character sentence among the sample's lists: left out, counted once
// (the handshaking unit sends it until it gives up), named by its list; all
// the rest is written to the file, whatever the file's fate, and the run
// ends with 169 after switching the modes back in their normal order. One
// case per handshake setting and file fate, so they run side by side.
class BackupTooLong : public testing::TestWithParam<std::tuple<bool, std::size_t>> {};

TEST_P(BackupTooLong, EndsTheRunWithItsCodeAfterTheRest) {
  const auto [handshake, fateIndex] = GetParam();
  const FileFate& fate = FileFates()[fateIndex];
  const std::string sample = testing_support::ReadFile(kSample);
  const std::string tooLong = WaypointOfLength("TOOLONG", 600);
  // Third in the waypoint list.
  std::size_t at = sample.find("$PMGNWPL,");
  for (int i = 0; i < 2; ++i) at = sample.find("\r\n", at) + 2;
  std::string withLong = sample;
  withLong.insert(at, tooLong + "\r\n");
  testing_support::TempDir data;
  data.Write("unit.wpt", withLong);

  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", data.File("unit.wpt"), "--ack-timeout-ms", "100"}));
  if (fate.oldFile) bench.dir.Write("out.wpt", kOld);
  std::vector<std::string> args = {"ba", "out.wpt", "-tm", handshake ? "-hs" : "-hs=off"};
  args.insert(args.end(), fate.extra.begin(), fate.extra.end());
  const RunResult r = bench.Run(args, fate.keys);
  ASSERT_EQ(r.exitCode, 169) << r.out;

  std::vector<std::string> want = Sentences(sample);
  if (fate.oldFile && fate.keys.empty()) want.insert(want.begin(), Sentences(kOld)[0]);  // appended
  EXPECT_EQ(Sentences(bench.dir.Read("out.wpt")), want);
  const std::string warning = "too long (over 255 characters) not written.";
  EXPECT_NE(r.out.find("          40 Waypoint(s) written to out.wpt\n"
                       "WARNING: 1 Waypoint Message(s) " + warning + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(warning), r.out.rfind(warning)) << "only the waypoint list had one";
  EXPECT_NE(r.out.find("\nFATAL ERROR: 1 Message(s) too long (over 255 characters) not written to out.wpt.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Count(Only(bench.sim.Sent(), "$PMGNWPL,"), tooLong), handshake ? 10 : 1)
      << "the handshaking unit sends it until it gives up";
  ExpectModesOffLast(bench.sim.Received(), r.exitCode, handshake, true);
  EXPECT_TRUE(fault_test::UnitModesOff(bench.sim.Transcript()));
  EXPECT_EQ(fault_test::LeftoverTemporaries(bench.dir.path(), "out.wpt"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(HandshakeAndFate, BackupTooLong,
                         testing::Combine(testing::Bool(), testing::Range<std::size_t>(0, FileFates().size())));

}  // namespace
}  // namespace backup_test
