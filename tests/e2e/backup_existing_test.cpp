// The existing-file question and what each answer does to the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup_support.h"

namespace backup_test {
namespace {

// The tests put something under the output name, start a simulated unit with the sample data, run
// one backup with its answer keys ready, and compare the console text, exit code and folder with
// what that answer promises. The old name has to be in place before Run, because the question is
// asked only about a name that already exists. The old content holds one waypoint sentence of its
// own, so counting sentences afterwards shows whether it survived. The unit's transcript adds a
// second view: which commands the program really sent before it stopped.
const std::string kOld = "; an older backup\r\n$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home,a*00\r\n";
const std::string kQuestion = " Output file exists: Overwrite, Append, Exit ? [o/a/E] ";

TEST(BackupExisting, EachAnswerDoesWhatItSays) {
  const std::vector<std::string> waypoints = LinesWith(testing_support::ReadFile(kSample), "$PMGNWPL,");
  struct Case {
    std::vector<std::string> extra;
    std::string keys;
    std::string word;
    bool oldKept, newWritten;
  } cases[] = {
      {{}, "o", "Overwrite.", false, true},
      {{}, "O", "Overwrite.", false, true},
      {{}, "a", "Append.", true, true},
      {{"-yes"}, "", "Append.", true, true},
      {{}, "x", "Exit.", true, false},
      {{}, "\x1b", "Exit.", true, false},
      {{}, "", "Exit.", true, false},  // end of input reads as Esc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " " + c.keys);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample}));
    bench.dir.Write("out.wpt", kOld);
    // 0640 differs from the 0644 a new file usually gets under umask 022, so a replacement that
    // did not take over the old file's mode would show in the stat check below.
    chmod(bench.dir.File("out.wpt").c_str(), 0640);
    std::vector<std::string> args = {"bw", "out.wpt"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = bench.Run(args, c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(kQuestion + c.word + "\n"), std::string::npos) << r.out;
    const std::string file = bench.dir.Read("out.wpt");
    // rfind with position 0 can match only at the very start, so this asks whether the file begins
    // with the whole old content, not whether it occurs somewhere.
    EXPECT_EQ(file.rfind(kOld, 0) == 0, c.oldKept) << file;
    // With 40 waypoints in the sample, Overwrite gives 40 sentences, Append 41 with the old one
    // first, and Exit just the old one.
    std::vector<std::string> expected = c.newWritten ? waypoints : std::vector<std::string>{};
    if (c.oldKept) expected.insert(expected.begin(), LinesWith(kOld, "$PMGNWPL,")[0]);
    EXPECT_EQ(LinesWith(file, "$PMGNWPL,"), expected);
    // The sentence lists ignore comment lines and line ends, so after Exit the whole file is
    // compared byte for byte as well.
    if (c.oldKept && !c.newWritten) {
      EXPECT_EQ(file, kOld);
    }
    struct stat st {};
    ASSERT_EQ(stat(bench.dir.File("out.wpt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permission bits";
    EXPECT_EQ(bench.Files(), BenchFiles({"out.wpt"}));
    // Exit has to take effect before the list is requested: the unit must never have seen a
    // waypoint request.
    if (!c.newWritten) {
      EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,WAYPOINT"), std::vector<std::string>{});
    }
  }
}

TEST(BackupExisting, NamesThatCannotBeOpenedForReadingStillExistAndAreAskedAbout) {
  for (const bool danglingLink : {false, true}) {
    SCOPED_TRACE(danglingLink ? "dangling symbolic link" : "unreadable file");
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample}));
    if (danglingLink) {
      // The link's target does not exist, so opening it for reading fails although the name is
      // taken. Opening it for writing would create nowhere.wpt, which the folder listing below
      // would reveal.
      ASSERT_EQ(symlink("nowhere.wpt", bench.dir.File("out.wpt").c_str()), 0);
    } else {
      bench.dir.Write("out.wpt", kOld);
      chmod(bench.dir.File("out.wpt").c_str(), 0);
    }
    const RunResult r = bench.Run({"bw", "out.wpt"}, "e");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(kQuestion + "Exit.\n"), std::string::npos) << r.out;
    EXPECT_EQ(bench.Files(), BenchFiles({"out.wpt"})) << "nothing was created behind the name";
    if (!danglingLink) {
      // The test itself needs read permission again before it can compare the content.
      chmod(bench.dir.File("out.wpt").c_str(), 0600);
      EXPECT_EQ(bench.dir.Read("out.wpt"), kOld);
    }
  }
}

TEST(BackupExisting, ExitSwitchesTheUnitsModesBackInTheClosingOrder) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  bench.dir.Write("out.wpt", kOld);
  const RunResult r = bench.Run({"bw", "out.wpt", "-hs", "-tm"}, "n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(kQuestion + "Exit.\n"), std::string::npos) << r.out;
  // The modes go off in the reverse order of going on: handshake, tone, then tone off, handshake
  // off. No list request stands between them, because the answer was Exit.
  const std::vector<std::string> commands = Only(bench.sim.Received(), "$PMGNCMD,");
  EXPECT_EQ(commands, (std::vector<std::string>{"$PMGNCMD,VERSION*28", "$PMGNCMD,HANDON*70", "$PMGNCMD,TON*27",
                                                "$PMGNCMD,TOFF*69", "$PMGNCMD,HANDOFF*3E"}));
  EXPECT_EQ(bench.dir.Read("out.wpt"), kOld);
}

TEST(BackupExisting, SymlinkedBackupIsReplacedBehindTheLink) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  bench.dir.Write("real.wpt", kOld);
  ASSERT_EQ(symlink("real.wpt", bench.dir.File("out.wpt").c_str()), 0);
  const RunResult r = bench.Run({"bw", "out.wpt"}, "o");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(lstat(bench.dir.File("out.wpt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // 40 is the unit's list alone. An append would give 41, and a file left as it was would give 1.
  EXPECT_EQ(LinesWith(bench.dir.Read("real.wpt"), "$PMGNWPL,").size(), 40u);
  EXPECT_EQ(bench.Files(), BenchFiles({"out.wpt", "real.wpt"}));
}

TEST(BackupExisting, AnswersThatCannotBeCarriedOutEndWithTheirCodes) {
  // A folder by the name: it exists, but can be neither overwritten nor appended to.
  struct Case {
    std::string key;
    int code;
    std::string text;
  } cases[] = {
      {"o", 155, "Unable to overwrite file out.wpt."},
      {"a", 156, "Unable to append to file out.wpt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    E2eRig bench;
    ASSERT_TRUE(bench.Start({"--data", kSample}));
    ASSERT_EQ(mkdir(bench.dir.File("out.wpt").c_str(), 0755), 0);
    const RunResult r = bench.Run({"bw", "out.wpt"}, c.key);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_NE(r.out.find("\nFATAL ERROR: " + c.text + "\n"), std::string::npos) << r.out;
  }
  // Here the name does not exist, so no question comes up and no key is supplied; creating the
  // file fails because its folder is missing.
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  const RunResult r = bench.Run({"bw", "no-such-folder/out.wpt"});
  EXPECT_EQ(r.exitCode, 157) << r.out;
  EXPECT_NE(r.out.find("\nFATAL ERROR: Unable to create output file no-such-folder/out.wpt.\n"), std::string::npos);
}

}  // namespace
}  // namespace backup_test
