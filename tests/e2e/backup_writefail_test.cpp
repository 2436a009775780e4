// A backup file that cannot be written (a full device, a full file system, a
// file-size limit): run-time failure 101, the unit's modes switched back with
// the emergency sentences, and no partial file left looking like a backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "backup_support.h"
#include "support/smallfs.h"

namespace backup_test {
namespace {

const std::string kFailureLine = "FATAL \"101-0043:0001\"";
const std::string kOld = "; an older backup\r\n; kept byte for byte\r\n";

TEST(BackupWriteFail, FullDeviceBehindTheNameEndsWith101AndSwitchesTheModesBack) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  ASSERT_EQ(symlink("/dev/full", bench.dir.File("out.wpt").c_str()), 0);
  // The name exists, so the question comes; -yes appends, and the first line fails.
  const RunResult r = bench.Run({"bw", "out.wpt", "-yes", "-hs", "-tm"});
  EXPECT_EQ(r.exitCode, 101) << r.out;
  EXPECT_NE(r.out.find("Append.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kFailureLine + "\n"), std::string::npos) << r.out;
  const std::vector<std::string> received = bench.sim.Received();
  const std::vector<std::string> commands = Only(received, "$PMGNCMD,");
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
            (std::vector<std::string>{"$PMGNCMD,HANDOFF*3E", "$PMGNCMD,TOFF*69"}));
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(bench.dir.File("out.wpt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(BackupWriteFail, FileSizeLimitHitMidwayLeavesNoPartialBackup) {
  const std::vector<std::string> track = LinesWith(testing_support::ReadFile(kSample), "$PMGNTRK,");
  for (const FileFate& c : FileFates()) {
    SCOPED_TRACE(c.how);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample}));
    if (c.oldFile) bench.dir.Write("out.wpt", kOld);
    // 512 bytes at most per file; the size-limit signal is ignored, so the
    // write that crosses the limit fails as on a full disk.
    std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", bench.exe, "bt",
                                     "out.wpt", "-hs"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    testing_support::RunOptions o = bench.Options(args, c.keys);
    const RunResult r = testing_support::RunProgram("/bin/sh", o);
    EXPECT_EQ(r.exitCode, 101) << r.out;
    EXPECT_NE(r.out.find(kFailureLine + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,HANDOFF*3E");
    const std::string how = c.how;
    if (how == "fresh") {
      EXPECT_FALSE(bench.dir.Exists("out.wpt"));
    } else if (how == "overwrite") {
      EXPECT_EQ(bench.dir.Read("out.wpt"), kOld);
    } else {
      // What was appended stays, in whole lines only.
      const std::string file = bench.dir.Read("out.wpt");
      ASSERT_EQ(file.rfind(kOld, 0), 0u);
      const std::vector<std::string> appended = CrLfLines(file.substr(kOld.size()));
      ASSERT_GE(appended.size(), 3u) << file;
      EXPECT_EQ(appended[1], kUnitLine);
      const std::vector<std::string> kept(appended.begin() + 2, appended.end());
      EXPECT_EQ(kept, std::vector<std::string>(track.begin(), track.begin() + kept.size()));
    }
    EXPECT_EQ(bench.Files(), c.oldFile ? BenchFiles({"out.wpt"}) : BenchFiles());
  }
}

TEST(BackupWriteFail, FreshFileOnAFullFileSystemIsRemoved) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  const testing_support::SmallFileSystem small(bench.dir.File("small"));
  if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  small.Fill();
  const RunResult r = bench.Run({"bw", "small/out.wpt", "-tm"});
  EXPECT_EQ(r.exitCode, 101) << r.out;
  EXPECT_NE(r.out.find(kFailureLine + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,TOFF*69");
  EXPECT_FALSE(bench.dir.Exists("small/out.wpt"));
}

}  // namespace
}  // namespace backup_test
