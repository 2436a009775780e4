// Restore in Parse mode: selection by name and icon, by description from a
// description database (beside the program, in the current folder, -f, -s)
// and from descriptions embedded in the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_support.h"

namespace backup_test {
namespace {

// Restores the sample file, or a few lines of it, with selection arguments and checks which
// sentences reach the simulated unit. Expected sentences are taken from the sample itself by
// Sample and its helpers, in file order, since the upload keeps that order. A selection works on
// name and icon, or with "#" on a description, which comes from a database file or from lines
// embedded in the restored file. The tests put such files into the rig's folder before the run,
// because where they lie decides whether they are found.
std::vector<std::string> Sample(const std::string& prefix) {
  return LinesWith(testing_support::ReadFile(kSample), prefix);
}

// Sample lines whose text contains one of the names.
std::vector<std::string> SampleWith(const std::vector<std::string>& needles, const std::string& prefix) {
  // Goes through the lines first and the needles second, so the result has the order of the file,
  // not of the needles. The break keeps a line that contains two of the needles from being added
  // twice. Callers put commas around a name to match a whole field, so ",HOME 1," does not find a
  // longer name.
  std::vector<std::string> out;
  for (const auto& line : Sample(prefix))
    for (const auto& needle : needles)
      if (line.find(needle) != std::string::npos) {
        out.push_back(line);
        break;
      }
  return out;
}

// The entries differ on purpose: a key with icon, keys without, a route number, "usa" in small
// letters to show that case does not matter, and one description without USA. FRAUENK stands in
// both sections, but only the one in OTHER matches "#USA*", so the upload tells which section was
// read.
const std::string kDatabase =
    "; descriptions\r\n"
    "[TRELKIN]\r\n"
    "HOME 1a=USA Capitol Hill\r\n"
    "MARIENPL=usa Marienplatz\r\n"
    "FRAUENK=German church\r\n"
    "1=USA route one\r\n"
    "[OTHER]\r\n"
    "FRAUENKc=USA in another section\r\n";

// Route 1's legs and the waypoints HOME 1 and MARIENPL, in file order.
std::vector<std::string> UsaSentences() {
  std::vector<std::string> out = SampleWith({",HOME 1,", ",MARIENPL,"}, "$PMGNWPL,");
  // Route 1 is recognised by the 3 in the first field, its number of legs, not by its own number.
  // This works only while no other route in the sample has three legs.
  for (const auto& leg : Sample("$PMGNRTE,"))
    if (leg.rfind("$PMGNRTE,3,", 0) == 0) out.push_back(leg);
  return out;
}

TEST(RestoreParse, NameAndIconSelectOnlyThatWaypoint) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  std::filesystem::copy_file(kSample, bench.dir.File("in.wpt"));
  const RunResult r = bench.Run({"r", "in.wpt", "HOME_1a"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), SampleWith({",HOME 1,"}, "$PMGNWPL,"));
  EXPECT_NE(r.out.find(" " + kSquare + " Parse mode. Only matching Waypoint and Route messages from file\n"),
            std::string::npos)
      << r.out;
  // One mark for the one upload, a dot every 100 lines read.
  EXPECT_NE(r.out.find("#...\n         348 Line(s) read from in.wpt.\n"
                       "           0 Message(s) with invalid or missing checksums corrected.\n"
                       "           1 Message(s) uploaded to SIM 315 GPS on COM1.\n"),
            std::string::npos)
      << r.out;
  // The wrong icon selects nothing.
  E2eRig other;
  ASSERT_TRUE(other.Start());
  std::filesystem::copy_file(kSample, other.dir.File("in.wpt"));
  // A selection that matches nothing is no error: the run ends with 0 and uploads nothing.
  ASSERT_EQ(other.Run({"r", "in.wpt", "HOME_1b"}).exitCode, 0);
  EXPECT_EQ(Uploaded(other.sim.Received()), std::vector<std::string>{});
}

TEST(RestoreParse, DescriptionsFromTheDatabaseBesideTheProgram) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  std::filesystem::copy_file(kSample, bench.dir.File("in.wpt"));
  bench.dir.Write("trelkin.db", kDatabase);
  // The run starts in this empty folder, so a database found can't come from the current folder.
  // The file to restore is named relative to it, hence "../in.wpt".
  std::filesystem::create_directory(bench.dir.File("elsewhere"));
  // Run from another folder: the database is found in the program's folder.
  const RunResult r = bench.Run({"r", "../in.wpt", "#USA*", "-v6"}, std::string(), {}, bench.dir.File("elsewhere"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The sample's three legs of route 1 read "$PMGNRTE,3,n,c,1,...".
  EXPECT_EQ(Uploaded(bench.sim.Received()), UsaSentences());
  // The key with the icon is found for HOME 1a. MARIENPLb has no such entry and is found by its
  // name alone.
  EXPECT_NE(r.out.find("DB Entry found for WPT (including ICON) HOME 1a\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DB Entry found for WPT (without ICON) MARIENPLb\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Description of WPT HOME 1a matched #USA*. Uploading.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DB Entry found for RTE 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No DB Entry for RTE 2\n"), std::string::npos) << r.out;
}

TEST(RestoreParse, DatabaseNamedWithDashFInTheCurrentFolderAndSectionWithDashS) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  std::filesystem::copy_file(kSample, bench.dir.File("in.wpt"));
  bench.dir.Write("places.db", kDatabase);
  // Both options take their value without a space. HOME 1, MARIENPL and route 1 have USA
  // descriptions only in the TRELKIN section, so they must not be uploaded here.
  const RunResult r = bench.Run({"r", "in.wpt", "#USA*", "-fplaces.db", "-sOTHER"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), SampleWith({",FRAUENK,"}, "$PMGNWPL,"));
}

TEST(RestoreParse, StarSelectsEveryRouteButOnlyWaypointsWithADescription) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  std::filesystem::copy_file(kSample, bench.dir.File("in.wpt"));
  bench.dir.Write("trelkin.db", kDatabase);
  const RunResult r = bench.Run({"r", "in.wpt", "#*"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Only the three waypoints with an entry are expected, whatever their description says, but the
  // legs of all routes are, including route 2, which the database does not list.
  std::vector<std::string> expected = SampleWith({",HOME 1,", ",MARIENPL,", ",FRAUENK,"}, "$PMGNWPL,");
  for (const auto& leg : Sample("$PMGNRTE,")) expected.push_back(leg);
  EXPECT_EQ(Uploaded(bench.sim.Received()), expected);
}

TEST(RestoreParse, DescriptionWithoutADatabaseEndsWith133) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  std::filesystem::copy_file(kSample, bench.dir.File("in.wpt"));
  // Nothing writes a trelkin.db here, so a "#" selection has nothing to look in and the run ends
  // before any waypoint or route is sent.
  const RunResult r = bench.Run({"r", "in.wpt", "#USA*"});
  EXPECT_EQ(r.exitCode, 133) << r.out;
  EXPECT_NE(r.out.find("\nFATAL ERROR: No Database ("), std::string::npos) << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{});
}

// The constants below call this before the first test runs, when no test could report a failure. A
// sample with too few lines therefore gives a placeholder text, and the tests that use it fail on
// their comparisons instead.
std::string SampleLine(const std::string& prefix, std::size_t index) {
  const std::vector<std::string> lines = Sample(prefix);
  return index < lines.size() ? lines[index] : "$missing sample line";
}
// These are picked by position, so they rely on the sample's order: HOME 1, MARIENPL, the
// Frauenkirche and the Viktualienmarkt first among the waypoints.
const std::string kHome = SampleLine("$PMGNWPL,", 0);
const std::string kMarien = SampleLine("$PMGNWPL,", 1);
const std::string kFrauen = SampleLine("$PMGNWPL,", 2);
const std::string kViktual = SampleLine("$PMGNWPL,", 3);
const std::string kLeg = SampleLine("$PMGNRTE,", 0);

TEST(RestoreParse, EmbeddedDescriptionsHoldUntilTheNextOne) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  bench.dir.Write("in.wpt", kHome + "\r\n"            // before any description
                                "#EDV1=Harbour\r\n" +  // line 2
                                kMarien + "\r\n" + kLeg + "\r\n" +
                                "#note\r\n" +  // line 5: unknown, ignored
                                kFrauen + "\r\n" +
                                "#edv1=\r\n" +  // line 7: empty description
                                kViktual + "\r\n");
  const RunResult r = bench.Run({"r", "in.wpt", "#HARB*", "-f.ed", "-v6"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), (std::vector<std::string>{kMarien, kLeg, kFrauen}));
  EXPECT_NE(r.out.find("Unknown #String found on line 5. Ignored.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Embedded Descriptions forced"), std::string::npos) << r.out;
}

TEST(RestoreParse, UnsupportedEmbeddedDescriptionEndsWith167) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  bench.dir.Write("in.wpt", kHome + "\r\n#EDV2=Harbour\r\n" + kMarien + "\r\n");
  const RunResult r = bench.Run({"r", "in.wpt", "#*", "-f.ed", "-tm"});
  EXPECT_EQ(r.exitCode, 167) << r.out;
  EXPECT_NE(r.out.find("\nFATAL ERROR: Unsupported Embedded Description found on line 2.\n"
                       " Quitting to prevent senseless upload. You may need a newer version of Trelkin.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{});
  // Transfer mode was asked for with -tm, and TOFF must be the last command even when the run ends
  // fatally.
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,TOFF*69");
}

TEST(RestoreParse, ForcedEmbeddedDescriptionsThatAreMissingAreAnErrorAfterTheCounts) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  bench.dir.Write("in.wpt", kHome + "\r\n" + kLeg + "\r\n");
  // The missing descriptions are reported as an ERROR line directly after the upload count, but
  // the exit code stays 0.
  const RunResult r = bench.Run({"r", "in.wpt", "#*", "-f.ed"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The route matches "#*" even without a description; the waypoint does not.
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{kLeg});
  EXPECT_NE(r.out.find(" Message(s) uploaded to SIM 315 GPS on COM1.\n"
                       "ERROR: Embedded Descriptions forced but none found in file in.wpt!\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace backup_test
