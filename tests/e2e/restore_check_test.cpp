// r ... -check against the simulated unit: a clean round trip reports every
// item equal and ends with 0; a unit that keeps something else than it
// acknowledged is named item by item, field by field, and the run ends with
// 170; a unit that stops answering during the read-back ends the run with
// the list's own code after the upload's result was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup_support.h"
#include "nmea/checksum.h"

namespace backup_test {
namespace {

// Restores files to a simulated unit with -check and compares the printed report, the exit code
// and the commands the unit received with what is expected. Options given to the simulated unit
// make it alter, drop or refuse items, or fall silent, while the program is the real one
// throughout. Report cuts the check's lines out of the whole output and Counts builds the summary
// lines they end with, so most tests compare one vector of lines. FaultFile supplies five
// waypoints that the fault options act on, and the GPX text is first converted by the separate
// import program.
const std::string kLongComment = "A comment of fifty characters: four more than kept";

// Five waypoints that a 315-family unit keeps as they are only in part.
std::string FaultFile() {
  // Apart from HOME 1, which comes through every fault unchanged, each waypoint is bait for some
  // option: MARIENPL is longer than six letters, Frauen has small letters, VIKTUA has the
  // 50-character comment and ODEON the icon "zz". MARIENPL is also the second item, for --drop 2,
  // and the last two lie beyond a capacity of three.
  std::string file = "; WAYPOINT\r\n";
  for (const std::string& body : std::vector<std::string>{"$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a*",
                                 "$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,Marienplatz,b*",
                                 "$PMGNWPL,4808.317,N,01134.400,E,0000520,M,Frauen,Frauenkirche,c*",
                                 "$PMGNWPL,4808.106,N,01134.578,E,0000518,M,VIKTUA," + kLongComment + ",d*",
                                 "$PMGNWPL,4808.544,N,01134.656,E,0000516,M,ODEON,,zz*"})
    file += trelkin::WithChecksum(body) + "\r\n";
  return file;
}

// The check's report: from its first line to the line before the blank
// line or error that follows it.
std::vector<std::string> Report(const std::string& out) {
  std::vector<std::string> lines;
  const std::size_t start = out.find(" " + kSquare + " Check of what ");
  // Without a heading the result is empty, which the test of the silent unit uses to show that no
  // report was printed.
  if (start == std::string::npos) return lines;
  // Starts behind the heading, so the heading itself is not part of the result and index 0 is the
  // first item or summary line.
  std::size_t at = out.find('\n', start) + 1;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.empty() || StartsWith(line, "ERROR:")) break;
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Repeats the report's column layout: the list's name is padded to 11 characters and each number
// to 6, so the lines compare equal only if the columns line up too. With numbers of up to six
// digits a line has 68 characters, well within the buffer.
std::string Counts(const std::string& list, int equal, int differ, int missing, int extra) {
  char line[96];
  snprintf(line, sizeof line, "   %-11s%6d equal,%6d differ,%6d missing,%6d extra", list.c_str(), equal, differ,
           missing, extra);
  return line;
}

// The first field, 19, is the type that selects the rules of the 315 family. Tests append their
// fault options to a copy of this.
const std::vector<std::string> kUnit315 = {"--version-fields", "19,2.30,SIM 315,USA BASEMAP"};

TEST(RestoreCheck, TheSampleRestoredIntoAnEmptyUnitIsEqualItemByItem) {
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "with handshake" : "without handshake");
    E2eRig bench;
    // The unit begins without track points, otherwise its own would be counted as extra next to
    // the 300 that are sent.
    ASSERT_TRUE(bench.Start({"--track-points", "0"}));
    // With -v3 the report also names the items that are equal. The tests without it get only the
    // faults and the counts.
    std::vector<std::string> args = {"r", kSample, "-check", "-v3"};
    if (handshake) args.push_back("-hs");
    const RunResult r = bench.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The upload's result first, then the lists read back.
    const std::size_t uploaded = r.out.find("         345 Message(s) uploaded to SIM 315 GPS on COM1.\n");
    const std::size_t checking = r.out.find(" " + kSquare + " Checking WAYPOINTS on SIM 315 GPS on COM1...\n");
    ASSERT_NE(uploaded, std::string::npos) << r.out;
    EXPECT_GT(checking, uploaded) << r.out;
    const std::vector<std::string> report = Report(r.out);
    // 40 waypoints, 2 routes, 1 line for the whole track and 3 summary lines make 46. The size is
    // asserted before the fixed indexes below are used: 0 to 39 are waypoints, 40 and 41 routes,
    // 42 the track and 43 to 45 the counts.
    ASSERT_EQ(report.size(), 40u + 2u + 1u + 3u) << r.out;
    EXPECT_EQ(report[0], " Waypoint \"HOME 1\" is equal.");
    // Waypoints whose comments make sentences past NMEA's 82 characters.
    for (const char* longer : {"KLEINHS", "NYMPHBG", "HERZGSTD", "ZUGSPTZE"})
      EXPECT_NE(std::find(report.begin(), report.end(), " Waypoint \"" + std::string(longer) + "\" is equal."),
                report.end())
          << longer;
    EXPECT_EQ(report[40], " Route 1 is equal.");
    EXPECT_EQ(report[42], " Track points 1-300 are equal.");
    EXPECT_EQ(std::vector<std::string>(report.end() - 3, report.end()),
              (std::vector<std::string>{Counts("Waypoints:", 40, 0, 0, 0), Counts("Routes:", 2, 0, 0, 0),
                                        Counts("Track:", 300, 0, 0, 0)}));
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  }
}

TEST(RestoreCheck, ItemsAlreadyOnTheUnitAreCountedButNoFault) {
  E2eRig bench;
  // The unit already holds the sample when the same sample is sent. Each item sent is paired with
  // one copy on the unit and the other copy is left over, hence 40 equal and 40 extra waypoints.
  // Extra items do not change the exit code.
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  const RunResult r = bench.Run({"r", kSample, "-check"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Report(r.out), (std::vector<std::string>{Counts("Waypoints:", 40, 0, 0, 40), Counts("Routes:", 2, 0, 0, 2),
                                                     Counts("Track:", 300, 0, 0, 300)}))
      << r.out;
}

TEST(RestoreCheck, WhatTheUnitKeptOtherwiseIsNamedFieldByField) {
  // In each case faults is the sum of the differ and missing counts in the last report line, and
  // it is the number the closing ERROR line must give. The four counts never add up to more than
  // the five waypoints, because an item that differs is not counted as missing and extra as well.
  const struct {
    std::vector<std::string> sim;
    int faults;
    std::vector<std::string> report;
  } cases[] = {
      {{"--family-names"}, 2,
       {" Waypoint \"MARIENPL\" differs:", "     name: sent \"MARIENPL\", unit \"MARIEN\"",
        " Waypoint \"Frauen\" differs:", "     name: sent \"Frauen\", unit \"FRAUEN\"",
        Counts("Waypoints:", 3, 2, 0, 0)}},
      {{"--cut-comments"}, 1,
       {" Waypoint \"VIKTUA\" differs:",
        "     comment: sent \"" + kLongComment + "\", unit \"" + kLongComment.substr(0, 46) + "\"",
        Counts("Waypoints:", 4, 1, 0, 0)}},
      {{"--default-icons"}, 1,
       {" Waypoint \"ODEON\" differs:", "     icon: sent \"zz\", unit \"a\"", Counts("Waypoints:", 4, 1, 0, 0)}},
      {{"--capacity", "3"}, 2,
       {" Waypoint \"VIKTUA\" is missing.", " Waypoint \"ODEON\" is missing.", Counts("Waypoints:", 3, 0, 2, 0)}},
      {{"--drop", "2"}, 1, {" Waypoint \"MARIENPL\" is missing.", Counts("Waypoints:", 4, 0, 1, 0)}},
  };
  bool handshake = false;
  for (const auto& c : cases) {
    // Flipped before its first use, so the first, third and fifth case run with handshake and the
    // other two without, which covers both ways without doubling the runs.
    handshake = !handshake;
    SCOPED_TRACE(c.sim[0] + (handshake ? " with handshake" : ""));
    E2eRig bench;
    std::vector<std::string> sim = kUnit315;
    sim.insert(sim.end(), c.sim.begin(), c.sim.end());
    ASSERT_TRUE(bench.Start(sim));
    bench.dir.Write("in.wpt", FaultFile());
    std::vector<std::string> args = {"r", "in.wpt", "-check"};
    if (handshake) args.push_back("-hs");
    const RunResult r = bench.Run(args);
    EXPECT_EQ(r.exitCode, 170) << r.out;
    EXPECT_EQ(Report(r.out), c.report) << r.out;
    EXPECT_NE(r.out.find("\nERROR: Check: " + std::to_string(c.faults) +
                         " item(s) on the unit differ from what was sent or are missing.\n"),
              std::string::npos)
        << r.out;
    // The unit left its modes as after any restore, and the run closed.
    EXPECT_NE(r.out.find("Bye, Bye"), std::string::npos) << r.out;
    // The closing command must come last even though the run ends with an error code.
    if (handshake) {
      EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,HANDOFF*3E");
    }
  }
}

// Waypoints of another program whose names, comments and symbols no unit
// keeps as they are, a route through them and a short track.
const char* const kForeignGpx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    " <wpt lat=\"48.1374\" lon=\"11.5755\"><ele>519</ele><name>Marienplatz</name>"
    "<cmt>The heart of the city, with the town hall and its famous clock</cmt><sym>Residence</sym></wpt>\n"
    " <wpt lat=\"48.1386\" lon=\"11.5736\"><ele>520</ele><name>Frauenkirche</name><cmt>Two towers</cmt>"
    "<sym>Space Ship</sym></wpt>\n"
    " <wpt lat=\"48.1351\" lon=\"11.5761\"><name>home</name><sym>Flag, Blue</sym></wpt>\n"
    " <rte><name>Walk</name><rtept lat=\"48.1374\" lon=\"11.5755\"><name>Marienplatz</name></rtept>"
    "<rtept lat=\"48.1386\" lon=\"11.5736\"><name>Frauenkirche</name></rtept>"
    "<rtept lat=\"48.1351\" lon=\"11.5761\"><name>home</name></rtept></rte>\n"
    " <trk><trkseg><trkpt lat=\"48.1\" lon=\"11.5\"><ele>510</ele><time>2003-06-22T14:05:00Z</time></trkpt>"
    "<trkpt lat=\"48.1001\" lon=\"11.5002\"><ele>511</ele><time>2003-06-22T14:05:10Z</time></trkpt></trkseg></trk>\n"
    "</gpx>\n";

TEST(RestoreCheck, AFrontEndGetsTheReportAsEvents) {
  E2eRig bench;
  std::vector<std::string> sim = kUnit315;
  // Two faults of different kinds in one run: the second waypoint, MARIENPL, is dropped and ODEON
  // loses its icon "zz". That gives one missing and one differing item, the 2 in the end event's
  // message.
  sim.insert(sim.end(), {"--drop", "2", "--default-icons"});
  ASSERT_TRUE(bench.Start(sim));
  bench.dir.Write("in.wpt", FaultFile());
  const RunResult r =
      bench.Run({"r", "in.wpt", "-check"}, std::string(), {{"TRELKIN_EVENTS", "file:" + bench.dir.File("events.jsonl")}});
  EXPECT_EQ(r.exitCode, 170) << r.out;
  std::vector<std::string> check;
  // The first prefix has no closing quote, so it matches both "check" and "check-summary". Events
  // of other kinds are left out of the comparison.
  for (const std::string& line : testing_support::Lines(bench.dir.Read("events.jsonl")))
    if (StartsWith(line, "{\"event\":\"check") || StartsWith(line, "{\"event\":\"end\"")) check.push_back(line);
  // Equal items get an event of their own here although the run has no -v3, so a front end sees
  // every waypoint sent, in file order.
  const std::string item = "{\"event\":\"check\",\"list\":\"waypoints\",\"item\":";
  EXPECT_EQ(check, (std::vector<std::string>{
                       item + "\"HOME 1\",\"status\":\"equal\"}",
                       item + "\"MARIENPL\",\"status\":\"missing\"}",
                       item + "\"Frauen\",\"status\":\"equal\"}",
                       item + "\"VIKTUA\",\"status\":\"equal\"}",
                       item + "\"ODEON\",\"status\":\"differs\",\"fields\":[{\"field\":\"icon\",\"sent\":\"zz\",\"unit\":\"a\"}]}",
                       "{\"event\":\"check-summary\",\"list\":\"waypoints\",\"equal\":3,\"differ\":1,\"missing\":1,\"extra\":0}",
                       "{\"event\":\"end\",\"code\":170,\"message\":\"Check: 2 item(s) on the unit differ from what was sent "
                       "or are missing.\"}",
                   }));
}

TEST(RestoreCheck, AFileImportedForEachFamilySurvivesAUnitThatKeepsItsRules) {
  const struct {
    const char* typeId;
    const char* what;
  } families[] = {{"19", "315 family"}, {"35", "330 family"}, {"37", "330 family, routes without icons"},
                  {"15", "no known rules: the 315 family's"}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.what);
    E2eRig bench;
    // The unit applies all three rules at once, so any name, comment or icon that the import
    // leaves in a form the unit does not keep would turn up as a difference.
    ASSERT_TRUE(bench.Start({"--version-fields", std::string(f.typeId) + ",2.30,SIM,X", "--family-names",
                             "--cut-comments", "--default-icons"}));
    bench.dir.Write("foreign.gpx", kForeignGpx);
    testing_support::RunOptions gpx;
    gpx.cwd = bench.dir.path();
    // The import is told the same type that the unit reports, so the plan is fitted to that unit
    // before it is sent. The run below then has to find nothing that differs.
    gpx.args = {"import", "foreign.gpx", "-o", "plan.wpt", "--unit", f.typeId};
    const RunResult imported = testing_support::RunProgram(TRELKIN_GPX_BINARY, gpx);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const RunResult r = bench.Run({"r", "plan.wpt", "-check", "-hs"});
    EXPECT_EQ(r.exitCode, 0) << r.out << bench.dir.Read("plan.wpt");
    EXPECT_EQ(Report(r.out), (std::vector<std::string>{Counts("Waypoints:", 3, 0, 0, 0), Counts("Routes:", 1, 0, 0, 0),
                                                       Counts("Track:", 2, 0, 0, 0)}))
        << r.out;
  }
  // The same unit does not keep a file made for the other family as it is.
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--version-fields", "19,2.30,SIM,X", "--family-names", "--cut-comments", "--default-icons"}));
  bench.dir.Write("foreign.gpx", kForeignGpx);
  testing_support::RunOptions gpx;
  gpx.cwd = bench.dir.path();
  // The plan is made for type 35 but restored to a unit of type 19, and the check has to notice.
  // The import's own exit code is asserted first, so that the 170 is known to come from the
  // restore.
  gpx.args = {"import", "foreign.gpx", "-o", "plan.wpt", "--unit", "35"};
  ASSERT_EQ(testing_support::RunProgram(TRELKIN_GPX_BINARY, gpx).exitCode, 0);
  EXPECT_EQ(bench.Run({"r", "plan.wpt", "-check"}).exitCode, 170);
}

TEST(RestoreCheck, ASelectionIsCheckedAloneAndTheTrackNotAtAll) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--track-points", "0"}));
  // "HOME_1a" is the name HOME 1, with "_" for the space, followed by its icon a, and "2" is a
  // route number. Only these items are sent, so only they are compared. The track gets no summary
  // line, not even one with zeros, and is not requested from the unit.
  const RunResult r = bench.Run({"r", kSample, "HOME_1a", "MARIENPLb", "2", "-check"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Report(r.out), (std::vector<std::string>{Counts("Waypoints:", 2, 0, 0, 0), Counts("Routes:", 1, 0, 0, 0)}))
      << r.out;
  EXPECT_EQ(r.out.find("Checking TRACK"), std::string::npos) << r.out;
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,TRACK").size(), 0u);
}

TEST(RestoreCheck, AUnitThatFallsSilentInTheReadBackEndsWithTheListsCode) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--track-points", "0", "--silent-after", "5"}));
  // No retries and half a second of timeout let the first unanswered request end the run quickly.
  // The code is 160, from reading the waypoint list, and not 170, because no comparison took
  // place.
  const RunResult r = bench.Run({"r", kSample, "-check", "-hs", "-timeout=0.5", "-retries=0"});
  EXPECT_EQ(r.exitCode, 160) << r.out;
  const std::size_t uploaded = r.out.find("         345 Message(s) uploaded to SIM 315 GPS on COM1.\n");
  const std::size_t fatal = r.out.find("FATAL ERROR: receive Timed Out on reading Waypoints from GPS Unit.\n");
  ASSERT_NE(uploaded, std::string::npos) << r.out;
  EXPECT_GT(fatal, uploaded) << r.out;
  EXPECT_EQ(Report(r.out), std::vector<std::string>{}) << "no report of a read-back cut short";
  // HANDOFF is still sent to a unit that no longer answers, so the handshake is closed on the
  // fatal path too.
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,HANDOFF*3E");
}

TEST(RestoreCheck, OnlyTheRestoreTakesIt) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  RunResult r = bench.Run({"bw", "out.wpt", "-check"});
  // The option costs only a warning on a backup: the run ends with 0 and the file still gets its
  // 40 waypoint sentences.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING: -check specified on non-restore command. Discarded.\n"), std::string::npos) << r.out;
  EXPECT_EQ(LinesWith(bench.dir.Read("out.wpt"), "$").size(), 40u);
  // Every option that begins with -v is the verbosity.
  r = bench.Run({"r", kSample, "-verify"});
  EXPECT_EQ(r.exitCode, 104) << r.out;
}

}  // namespace
}  // namespace backup_test
