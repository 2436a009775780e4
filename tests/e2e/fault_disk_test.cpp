// The fault campaign against the disk: a backup over an older one (overwrite
// and append) into a full file system, a read-only folder, a name that is a
// folder, and a file that belongs to someone else. Every run ends with its
// code, the unit's modes switched back; the old backup is there and intact
// (an append may only have added whole lines) and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"
#include "support/smallfs.h"

namespace fault_test {
namespace {

enum class Disk { Full, ReadOnly, IsFolder, OthersFile };

struct DiskCase {
  const char* name;
  Disk disk;
  bool append;  // -yes appends; otherwise the key o overwrites
  int code;
};

TEST(FaultDisk, NoDiskFaultLosesTheOldBackupOrLeavesATemporaryFile) {
  const std::vector<DiskCase> cases = {
      {"full, overwrite", Disk::Full, false, 101},       {"full, append", Disk::Full, true, 101},
      {"read-only, overwrite", Disk::ReadOnly, false, 155}, {"read-only, append", Disk::ReadOnly, true, 156},
      {"a folder, overwrite", Disk::IsFolder, false, 155},  {"a folder, append", Disk::IsFolder, true, 156},
      {"someone else's, overwrite", Disk::OthersFile, false, 155},
      {"someone else's, append", Disk::OthersFile, true, 156},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.Start({"--data", backup_test::kSample, "--track-points", "200"}));
    const std::string folder = bench.dir.File("backups");
    const testing_support::SmallFileSystem tmpfs(folder);
    const std::string out = folder + "/out.wpt";
    bool unprivileged = false;
    bool sizeLimit = false;
    switch (c.disk) {
      case Disk::Full:
        bench.dir.Write("backups/out.wpt", kOld);
        if (tmpfs.mounted()) {
          tmpfs.Fill();
        } else {
          sizeLimit = true;  // no mount allowed: a file-size limit of 512 bytes fails the same way
        }
        break;
      case Disk::ReadOnly:
        bench.dir.Write("backups/out.wpt", kOld);
        if (tmpfs.mounted()) {
          ASSERT_TRUE(tmpfs.ReadOnly());
        } else if (AsRoot()) {
          continue;  // root passes a folder's permissions; only a read-only mount shows the case
        } else {
          ASSERT_EQ(chmod(out.c_str(), 0444), 0);
          ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        break;
      case Disk::IsFolder:
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        break;
      case Disk::OthersFile:
        if (!AsRoot()) continue;  // needs a file that belongs to another user
        // Root's file in a folder everyone may write to; the program runs
        // as an ordinary user.
        bench.dir.Write("backups/out.wpt", kOld);
        ASSERT_EQ(chmod(out.c_str(), 0644), 0);
        ASSERT_EQ(chmod(bench.dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(std::filesystem::canonical(bench.sim.device()).c_str(), 0666), 0);
        unprivileged = true;
        break;
    }
    std::vector<std::string> argv = {bench.exe, "bt", "backups/out.wpt", "-hs", "-tm"};
    if (c.append) argv.push_back("-yes");
    if (unprivileged) argv = Unprivileged(argv);
    if (sizeLimit) argv.insert(argv.begin(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""});
    testing_support::RunOptions o = bench.Options({argv.begin() + 1, argv.end()}, c.append ? "" : "o");
    const RunResult r = testing_support::RunProgram(argv[0], o);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    ExpectModesOffLast(bench.sim.Received(), r.exitCode, true, true);

    struct stat st {};
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    if (c.disk == Disk::IsFolder) {
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else {
      EXPECT_EQ(st.st_uid, 0u == geteuid() ? 0u : geteuid());
      const std::string now = testing_support::ReadFile(out);
      if (c.append) {
        ASSERT_EQ(now.rfind(kOld, 0), 0u) << now;
        EXPECT_TRUE(now.size() == kOld.size() || now.substr(now.size() - 2) == "\r\n") << now;
      } else {
        EXPECT_EQ(now, kOld);
      }
    }
    EXPECT_EQ(LeftoverTemporaries(folder, "out.wpt"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace fault_test
