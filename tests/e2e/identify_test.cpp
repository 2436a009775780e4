// The command i against the simulated unit: the information block from the
// unit's version answer, the query's retries, and a unit that goes away.
#include <gtest/gtest.h>

#include <cstdio>

#include "link_support.h"

namespace link_e2e {
namespace {

// The six lines of the information block, or fewer when it is missing.
std::vector<std::string> InfoBlock(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  // The block starts at the first heading line and takes at most six lines. The clamp to
  // lines.size() gives a shorter vector when the output breaks off early, which is why callers
  // check for six entries before they index it.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (StartsWith(lines[i], " " + kSquare + " GPS INFORMATION"))
      return std::vector<std::string>(lines.begin() + static_cast<long>(i),
                                      lines.begin() + static_cast<long>(std::min(i + 6, lines.size())));
  return {};
}

// "           Time to answer: " + seconds as "%12.3f" + "s".
bool IsTimeLine(const std::string& line) {
  const std::string prefix = "           Time to answer: ";
  // The 13 characters after the prefix are the 12 of the padded number and the closing s; the size
  // check also makes the cut below exact.
  if (!StartsWith(line, prefix) || line.size() != prefix.size() + 13 || line.back() != 's') return false;
  const std::string field = line.substr(prefix.size(), 12);
  double seconds = -1;
  if (std::sscanf(field.c_str(), "%lf", &seconds) != 1 || seconds < 0) return false;
  char again[40];
  // sscanf alone would accept trailing text or other padding, so the number is printed again in
  // the expected format and compared. A field with 0.4120 reads as 0.412, prints back with three
  // decimals and is rejected.
  std::snprintf(again, sizeof again, "%12.3f", seconds);
  return field == again;
}

TEST(Identify, InformationBlockShowsTheVersionAnswerEvenSilent) {
  // The answer's fields are type, revision, name and databases, while the columns here follow the
  // order in the block. Type 300 is expected as 44, which is 300 - 256. Commas after the third
  // stay in the database text, and a type that is no number makes the whole answer count as
  // unknown.
  const struct {
    const char* fields;  // --version-fields
    const char* typeId;
    const char* name;
    const char* revision;
    const char* databases;
  } cases[] = {
      {"15,2.30,SIM 315,USA BASEMAP", "15", "SIM 315", "2.30", "USA BASEMAP"},
      {"21,1.05,TRAILBLAZER", "21", "TRAILBLAZER", "1.05", "(none)"},
      {"12,3.00,META,DB ONE,DB TWO", "12", "META", "3.00", "DB ONE,DB TWO"},
      {"300,1.00,WIDE", "44", "WIDE", "1.00", "(none)"},
      {"15,2.30,SIM 315,", "15", "SIM 315", "2.30", "(none)"},  // empty fourth field
      {"LONELY", "0", "LONELY", "", "(none)"},                // no comma: all of it is the name
      {"X15,2.30,SIM 315,USA BASEMAP", "0", "unknown", "", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--version-fields", c.fields}));
    const RunResult r = rig.Run({"i", "-v0"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> block = InfoBlock(r.out);
    ASSERT_EQ(block.size(), 6u) << r.out;
    EXPECT_EQ(block[0], " " + kSquare + " GPS INFORMATION for UNIT on COM1:");
    EXPECT_EQ(block[1], std::string("    Magellan Unit Type ID: ") + c.typeId);
    EXPECT_EQ(block[2], std::string("                Unit Name: ") + c.name);
    EXPECT_EQ(block[3], std::string("  Software Revision Level: ") + c.revision);
    EXPECT_EQ(block[4], std::string("    Installed Database(s): ") + c.databases);
    EXPECT_TRUE(IsTimeLine(block[5])) << block[5];
    // One query in all: even the answers that cannot be read are taken as answers and not asked
    // for again.
    EXPECT_EQ(rig.sim.Received(), std::vector<std::string>{kVersion});
  }
}

TEST(Identify, UnableToVersionCountsAsAnAnswer) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({"--unable", "VERSION"}));
  const RunResult r = rig.Run({"i"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> block = InfoBlock(r.out);
  ASSERT_EQ(block.size(), 6u) << r.out;
  EXPECT_EQ(block[1], "    Magellan Unit Type ID: 0");
  EXPECT_EQ(block[2], "                Unit Name: unknown");
  EXPECT_EQ(block[3], "  Software Revision Level: ");
  EXPECT_EQ(block[4], "    Installed Database(s): (none)");
}

TEST(Identify, SilentUnitGetsRetriesPlusOneQueriesThen151) {
  for (const int retries : {0, 3}) {
    SCOPED_TRACE(retries);
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--silent"}));
    const RunResult r = rig.Run({"i", "-timeout=0.1", "-retries=" + std::to_string(retries), "-v5"});
    EXPECT_EQ(r.exitCode, 151) << r.out;
    EXPECT_NE(r.out.find("\nFATAL ERROR: Reception of Version Command from GPS failed.\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(InfoBlock(r.out).empty());
    // The first query is not a retry, so -retries=0 gives one query and -retries=3 gives four.
    const std::size_t queries = static_cast<std::size_t>(retries) + 1;
    EXPECT_EQ(rig.Received(queries), std::vector<std::string>(queries, kVersion));
    int traced = 0;
    for (const auto& line : Lines(r.out)) traced += line == "V5-5:Get Version Command sent.";
    EXPECT_EQ(traced, static_cast<int>(queries));
  }
}

TEST(Identify, SlowAnswerWithinTheLimitIsTakenAndTimed) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({"--slow-version-ms", "400"}));
  const RunResult r = rig.Run({"i", "-timeout=3"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> block = InfoBlock(r.out);
  ASSERT_EQ(block.size(), 6u) << r.out;
  const double seconds = std::stod(block[5].substr(block[5].find(':') + 1));
  // The unit holds its answer back for 400 ms. The bound of 0.3 leaves 100 ms for timing
  // differences and still fails if the time shown did not include the wait.
  EXPECT_GE(seconds, 0.3);
  EXPECT_EQ(rig.sim.Received(), std::vector<std::string>{kVersion});
}

TEST(Identify, UnitThatGoesAwayDuringAnUnlimitedWaitEndsTheRun) {
  // Without a time limit only a wanted sentence could end the wait; once the
  // line is gone none can come, so the query fails instead of hanging.
  const struct {
    // With no retry left the failed wait itself is the error (151). With retries left the query is
    // sent again, and on the dead line that send is what fails (200).
    const char* retries;
    int code;
    const char* message;
  } cases[] = {
      {"-retries=0", 151, "FATAL ERROR: Reception of Version Command from GPS failed."},
      {"-retries=2", 200, "FATAL ERROR: Serial Send Timed Out on NMEA Message:$PMGNCMD,VERSION*28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retries);
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--ignore", "VERSION"}));
    Child child;
    ASSERT_TRUE(rig.Launch(child, {"i", "-timeout=0", c.retries}));
    // The unit must have the query before it stops, or the run would fail at an earlier step than
    // the wait under test.
    ASSERT_TRUE(Eventually([&] { return rig.HasReceived(kVersion); }));
    rig.sim.Stop();
    // The limit of 10 s turns a hang into a failed timedOut check.
    const RunResult r = child.Wait(std::chrono::milliseconds(10000));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace link_e2e
