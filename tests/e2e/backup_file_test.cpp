// Backup files as the real program writes them from a simulated unit: exact
// contents per command, empty lists, progress marks, counts and summary,
// sentences with bad checksums, and the old route format.
#include <gtest/gtest.h>

#include "backup_support.h"

namespace backup_test {
namespace {

// Each test starts a simulated unit, runs one backup command and compares the file, the console
// text or both with what the unit was given to send. Expected files are built from the unit's own
// transcript: the sentences of a list are picked out by their prefix, put under a header and the
// unit line, and joined with CR LF. The later tests change what the unit sends, with empty lists,
// a damaged sentence or an old route format, and check how the program's output follows.
struct ListText {
  const char* prefix;  // sentences of the list in the unit's data
  const char* name;    // in the header line
};
const ListText kWpt{"$PMGNWPL,", "WAYPOINT"};
const ListText kRte{"$PMGNRTE,", "ROUTE"};
const ListText kTrk{"$PMGNTRK,", "TRACK"};

// Sections follow each other without a blank line, since Join ends its last sentence with CR LF
// too. The expected file of a command with several lists is therefore just its sections strung
// together.
std::string Section(const ListText& list, const std::string& date, const std::vector<std::string>& sentences) {
  return Header(list.name, date) + "\r\n" + kUnitLine + "\r\n" + Join(sentences);
}

TEST(BackupFile, EachCommandWritesItsListsInOrderExactlyAsTheUnitSentThem) {
  const std::string sample = testing_support::ReadFile(kSample);
  ASSERT_FALSE(sample.empty());
  struct Case {
    const char* command;
    std::vector<ListText> lists;
  } cases[] = {
      {"bw", {kWpt}}, {"br", {kRte}}, {"bt", {kTrk}}, {"ba", {kWpt, kRte, kTrk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample}));
    // The date is read on both sides of the run, so a run that passes midnight may carry either
    // day in its header.
    const std::string before = Today();
    const RunResult r = bench.Run({c.command, "out.wpt"});
    const std::string after = Today();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string file = bench.dir.Read("out.wpt");
    const std::string date = DateOfFirstHeader(file);
    EXPECT_TRUE(date == before || date == after) << date;
    const std::vector<std::string> sent = bench.sim.Sent();
    std::string expected;
    for (const ListText& list : c.lists) {
      // The transcript holds the sentences of all lists the unit sent, so each list is filtered
      // out by its prefix before it is compared.
      const std::vector<std::string> sentences = Only(sent, list.prefix);
      // The unit sent its whole list (guards against comparing nothing).
      EXPECT_EQ(sentences, LinesWith(sample, list.prefix));
      expected += Section(list, date, sentences);
    }
    EXPECT_EQ(file, expected);
    EXPECT_EQ(bench.Files(), BenchFiles({"out.wpt"}));
  }
}

TEST(BackupFile, ConsoleShowsStartLinesMarksCountsAndTheSummary) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  const RunResult r = bench.Run({"ba", "out.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string start = " " + kSquare + " Backing up ";
  // One mark stands for each ten sentences begun: 40 waypoints draw 4, 5 route messages draw 1.
  // Counts are right-aligned in 12 columns, so 40 has ten spaces before it and 5 has eleven.
  EXPECT_NE(r.out.find(start + "WAYPOINTS from SIM 315 GPS on COM1...\n####\n"
                                "          40 Waypoint(s) written to out.wpt\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(start + "ROUTES from SIM 315 GPS on COM1...\n#\n"
                                "           5 Route Message(s) written to out.wpt\n"),
            std::string::npos)
      << r.out;
  // 300 track sentences make 30 marks.
  EXPECT_NE(r.out.find(start + "TRACK from SIM 315 GPS on COM1...\n" + std::string(30, '#') +
                       "\n         300 Track History Message(s) written to out.wpt\n"),
            std::string::npos)
      << r.out;
  // The total is the sum of the three lists: 40 + 5 + 300 = 345.
  EXPECT_NE(r.out.find(" Summary: 40 Waypoint(s)/5 Route Message(s)/300 Track Messages(s)\n"
                       "   Total:345Message(s) written to out.wpt.\n"),
            std::string::npos)
      << r.out;
  // This has to be spelled as the program prints it, as in the bad-checksum tests below; with
  // another spelling the check could never fail.
  EXPECT_EQ(r.out.find("droped"), std::string::npos);
}

TEST(BackupFile, TwentyFiveSentencesDrawThreeMarksAndVerbosityZeroNone) {
  for (const char* verbosity : {"-v1", "-v0"}) {
    SCOPED_TRACE(verbosity);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--track-points", "25"}));
    const RunResult r = bench.Run({"bt", "out.wpt", verbosity});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // At -v0 the line end after the marks is gone too, so the count follows directly on the start
    // line. At -v1, 25 sentences fill two tens and begin a third, hence three marks.
    const std::string marks = std::string(verbosity) == "-v1" ? "###\n" : "";
    EXPECT_NE(r.out.find("TRACK from SIM 315 GPS on COM1...\n" + marks +
                         "          25 Track History Message(s) written to out.wpt\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(LinesWith(bench.dir.Read("out.wpt"), "$PMGNTRK,").size(), 25u);
  }
}

TEST(BackupFile, EmptyListsGiveTheirEmptyLinesAndNoCounts) {
  E2eRig bench;
  // Without a data file and with no track points the unit has nothing to send for any of the three
  // lists.
  ASSERT_TRUE(bench.Start({"--track-points", "0"}));
  const RunResult r = bench.Run({"ba", "out.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = CrLfLines(bench.dir.Read("out.wpt"));
  // Three lists of three lines each: header, unit line and the line saying it is empty. The size
  // is asserted first, so a missing or extra line stops the test here.
  ASSERT_EQ(lines.size(), 9u) << bench.dir.Read("out.wpt");
  const std::string date = DateOfFirstHeader(bench.dir.Read("out.wpt"));
  // Comparing only the length shows that a date was found at all (a header without one gives an
  // empty string) and does not depend on the day.
  EXPECT_EQ(date.size(), Today().size()) << date;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       Header("WAYPOINT", date), kUnitLine, "; WAYPOINT list empty",
                       Header("ROUTE", date), kUnitLine, "; ROUTE list empty",
                       Header("TRACK", date), kUnitLine, "; TRACK HISTORY empty"}));
  EXPECT_NE(r.out.find("COM1...\n No Waypoints in GPS unit.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("COM1...\n No Routes in GPS unit.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("COM1...\n Empty Track History in GPS unit.\n"), std::string::npos) << r.out;
  // The text ends right after the file name, as the count lines do. The summary has a full stop
  // there, so it is not caught by this check.
  EXPECT_EQ(r.out.find("written to out.wpt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Summary: 0 Waypoint(s)/0 Route Message(s)/0 Track Messages(s)\n   Total:0Message(s)"),
            std::string::npos);
}

TEST(BackupFile, SentencesWithBadChecksumsAreLeftOutAndWarnedAbout) {
  const std::vector<std::string> all = LinesWith(testing_support::ReadFile(kSample), "$PMGNWPL,");
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample, "--corrupt", "2"}));
  const RunResult r = bench.Run({"bw", "out.wpt", "-v4"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> expected = all;
  // The unit damages the second sentence it sends, so index 1 is the one missing from the file and
  // 39 of 40 remain.
  expected.erase(expected.begin() + 1);
  // The prefix "$" takes sentences of every kind and skips the comment lines, so a damaged
  // sentence under any other name would show as well.
  EXPECT_EQ(LinesWith(bench.dir.Read("out.wpt"), "$"), expected);
  EXPECT_NE(r.out.find("V4-4:Waypoint Message with Checksum Error received.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("          39 Waypoint(s) written to out.wpt\n"
                       " There were Waypoint Messages droped due to wrong Checksums.\n"
                       " Consider using Handshaking (and Retries>0)!\n"),
            std::string::npos)
      << r.out;
}

TEST(BackupFile, WithTheHandshakeTheUnitSendsABadSentenceAgainAndNothingIsLost) {
  const std::vector<std::string> all = LinesWith(testing_support::ReadFile(kSample), "$PMGNWPL,");
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample, "--corrupt", "2"}));
  const RunResult r = bench.Run({"bw", "out.wpt", "-hs", "-v4"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The repeated sentence arrives before the unit goes on to the next one, so the file has the
  // full list in its original order.
  EXPECT_EQ(LinesWith(bench.dir.Read("out.wpt"), "$"), all);
  // The damaged copy itself was still left out, and the warning says so.
  EXPECT_NE(r.out.find("          40 Waypoint(s) written to out.wpt\n"
                       " There were Waypoint Messages droped due to wrong Checksums.\n"),
            std::string::npos)
      << r.out;
  // The unit did send a damaged copy, which the program answered with its
  // own checksum so the unit sent it again.
  EXPECT_GE(Count(Only(bench.sim.Sent(), "$PMGNWPL,"), all[1]), 1);
  EXPECT_EQ(Count(bench.sim.Received(), "$PMGNCMD,HANDOFF*3E"), 1);
}

TEST(BackupFile, OldUnitsRouteSentencesLoseTheirEmptyIconMarkerAndAreSummedAgain) {
  // A route leg whose last field is <<>>, from a unit before type 11.
  const std::string leg = "$PMGNRTE,1,1,c,1,HOME,a,<<>>*";
  testing_support::TempDir data;
  // Appends the NMEA checksum: the XOR of the characters between "$" and "*", as two upper-case
  // hex digits. The text must end with "*"; the loop starts after the "$" and stops before that
  // last character. For "$A*" only "A" (0x41) is summed, giving "$A*41".
  auto sum = [](const std::string& text) {
    unsigned char x = 0;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) x ^= static_cast<unsigned char>(text[i]);
    char digits[3];
    snprintf(digits, sizeof digits, "%02X", x);
    return text + digits;
  };
  const std::string original = sum(leg);
  data.Write("routes.wpt", original + "\r\n");
  struct Case {
    const char* version;
    std::string written;
  } cases[] = {
      {"10,1.05,OLD UNIT", sum("$PMGNRTE,1,1,c,1,HOME,a*")},
      {"11,1.05,OLD UNIT", original},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", data.File("routes.wpt"), "--version-fields", c.version}));
    const RunResult r = bench.Run({"br", "out.wpt", "-v8"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(LinesWith(bench.dir.Read("out.wpt"), "$"), std::vector<std::string>{c.written});
    // The message must appear exactly when the written sentence differs from the one sent, so both
    // directions are checked at once.
    EXPECT_EQ(r.out.find("'<<>>' cut from old RTE message format.") != std::string::npos,
              c.written != original);
  }
}

}  // namespace
}  // namespace backup_test
