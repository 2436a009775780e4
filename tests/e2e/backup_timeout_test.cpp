// A unit that does not answer a request or never ends its list: the codes,
// the number of requests, and what becomes of the backup file.
#include <gtest/gtest.h>

#include "backup_support.h"

namespace backup_test {
namespace {

// The simulated unit is told to stay silent, to withhold its acknowledgement or to leave out the
// end of a list, and each test checks the exit code and message that follow. Short timeouts keep
// these runs brief, since the program has to wait them out in full. The transcript shows how often
// a request was sent, and the folder shows what became of the file: a new one disappears, an
// appended one keeps what arrived, and one to be overwritten stays as it was.
const std::string kOld = "; an older backup\r\n; kept byte for byte\r\n";

TEST(BackupTimeout, UnansweredRequestsAreSentRetriesPlusOneTimesThenEndTheRun) {
  struct Case {
    const char* command;
    const char* list;
    const char* request;
    int code;
    const char* text;
  } cases[] = {
      {"bw", "WAYPOINT", "$PMGNCMD,WAYPOINT*71", 158, "Send Timed Out on requesting Waypoints."},
      {"br", "ROUTE", "$PMGNCMD,ROUTE*2B", 161, "Send Timed Out on requesting Routes."},
      {"bt", "TRACK", "$PMGNCMD,TRACK*3D", 164, "Send Timed Out on Track History."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample, "--ignore", c.list}));
    const RunResult r = bench.Run({c.command, "out.wpt", "-retries=2", "-timeout=0.3"});
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_NE(r.out.find(std::string("\nFATAL ERROR: ") + c.text + "\n"), std::string::npos) << r.out;
    // One first request and two retries make 3.
    EXPECT_EQ(Count(bench.sim.Received(), c.request), 3);
    EXPECT_FALSE(bench.dir.Exists("out.wpt"));
  }
}

TEST(BackupTimeout, UnacknowledgedRequestUnderTheHandshakeIsAChecksumError) {
  E2eRig bench;
  // Only the acknowledgement of the request is withheld here. With the handshake on, that ends in
  // 159, not in the 158 of a request ignored without it.
  ASSERT_TRUE(bench.Start({"--data", kSample, "--no-ack", "WAYPOINT"}));
  const RunResult r = bench.Run({"bw", "out.wpt", "-hs", "-timeout=0.5"});
  EXPECT_EQ(r.exitCode, 159) << r.out;
  EXPECT_NE(r.out.find("\nFATAL ERROR: Checksum Error on requesting Waypoints.\n"), std::string::npos) << r.out;
  EXPECT_EQ(Count(bench.sim.Received(), "$PMGNCMD,HANDOFF*3E"), 1) << "emergency handshake-off";
  EXPECT_FALSE(bench.dir.Exists("out.wpt"));
}

TEST(BackupTimeout, ListWithoutEndLeavesNoCreatedFileKeepsAnAppendAndTheOverwrittenOriginal) {
  const std::vector<std::string> waypoints = LinesWith(testing_support::ReadFile(kSample), "$PMGNWPL,");
  for (const FileFate& c : FileFates()) {
    SCOPED_TRACE(c.how);
    E2eRig bench;
    // The unit sends all its waypoints but not the end of the list, so the program times out with
    // every sentence already received.
    ASSERT_TRUE(bench.Start({"--data", kSample, "--no-end", "WAYPOINT"}));
    if (c.oldFile) bench.dir.Write("out.wpt", kOld);
    std::vector<std::string> args = {"bw", "out.wpt", "-timeout=0.3"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = bench.Run(args, c.keys);
    EXPECT_EQ(r.exitCode, 160) << r.out;
    EXPECT_NE(r.out.find("\nFATAL ERROR: receive Timed Out on reading Waypoints from GPS Unit.\n"),
              std::string::npos)
        << r.out;
    // As a std::string the name is compared by its text; comparing the two char pointers would
    // compare addresses.
    const std::string how = c.how;
    if (how == "fresh") {
      EXPECT_FALSE(bench.dir.Exists("out.wpt"));
    } else if (how == "append") {
      const std::string file = bench.dir.Read("out.wpt");
      // This must hold before the substr below, which throws if the file is shorter than the old
      // content.
      ASSERT_EQ(file.rfind(kOld, 0), 0u) << file;
      const std::vector<std::string> appended = CrLfLines(file.substr(kOld.size()));
      // Header, unit line and 40 waypoints make 42 lines. A cut-off last line would be marked by
      // CrLfLines and fail the comparison of the sentences.
      ASSERT_EQ(appended.size(), 2 + waypoints.size()) << file;
      // The date comes from the appended part; the file's first line belongs to the old backup and
      // has none.
      EXPECT_EQ(appended[0], Header("WAYPOINT", DateOfFirstHeader(file.substr(kOld.size()))));
      EXPECT_EQ(appended[1], kUnitLine);
      EXPECT_EQ(std::vector<std::string>(appended.begin() + 2, appended.end()), waypoints);
    } else {
      EXPECT_EQ(bench.dir.Read("out.wpt"), kOld);
    }
    // The whole folder is compared, so a temporary file left behind would fail the test too.
    EXPECT_EQ(bench.Files(), c.oldFile ? BenchFiles({"out.wpt"}) : BenchFiles());
  }
}

// Each code lies two above the one for an unanswered request of the same list: 161 becomes 163 for
// routes and 164 becomes 166 for the track, as 158 becomes 160 for waypoints.
TEST(BackupTimeout, RoutesAndTrackWithoutEndHaveTheirOwnCodes) {
  struct Case {
    const char* command;
    const char* list;
    int code;
    const char* text;
  } cases[] = {
      {"br", "ROUTE", 163, "receive Timed Out on reading Routes from GPS Unit."},
      {"bt", "TRACK", 166, "receive Timed Out on reading Track History from GPS Unit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample, "--no-end", c.list}));
    const RunResult r = bench.Run({c.command, "out.wpt", "-timeout=0.3"});
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_NE(r.out.find(std::string("\nFATAL ERROR: ") + c.text + "\n"), std::string::npos) << r.out;
    // No file existed before the run, so the partly written one has to be gone.
    EXPECT_FALSE(bench.dir.Exists("out.wpt"));
  }
}

}  // namespace
}  // namespace backup_test
