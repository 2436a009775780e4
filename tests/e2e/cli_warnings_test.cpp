// The warnings of the command line's final checks. They come after the last
// argument, so these runs go on past the command line: the port names a
// device that does not exist and the version query gives up quickly.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using namespace cli_test;

namespace {

const std::string kDbDiscarded = "WARNING: .DB file or '.ED' specified on non-restore command. Discarded.\n";
const std::string kSectionDiscarded = "WARNING: DB Section specified on non-restore command. Discarded.\n";

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TEST(CliWarnings, DatabaseAndSectionDiscardedOnOtherCommands) {
  E2eRig t(Ini());
  RunResult r = t.Run({"i", "-fMY.DB", "-sHOME", "-timeout=0.2"}, "y");
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_TRUE(StartsWith(r.out, kBanner + kDbDiscarded + kSectionDiscarded)) << r.out;

  r = t.Run({"i", "-f.ED", "-timeout=0.2"});
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_TRUE(StartsWith(r.out, kBanner + kDbDiscarded)) << r.out;
}

TEST(CliWarnings, BackupWithSectionWarnsAsksNothingAndWritesNoFile) {
  E2eRig t(Ini());
  RunResult r = t.Run({"bw", "FILE.WPT", "-sX", "-timeout=0.2"}, "y");
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_TRUE(StartsWith(r.out, kBanner + kSectionDiscarded)) << r.out;
  EXPECT_EQ(r.out.find("mass upload"), std::string::npos);
  EXPECT_EQ(t.Files(), (std::set<std::string>{"trelkin", "trelkin.ini"}));
}

TEST(CliWarnings, HiddenAtVerbosityZero) {
  E2eRig t(Ini());
  RunResult r = t.Run({"-v0", "i", "-fMY.DB", "-sHOME", "-timeout=0.2"});
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
}
