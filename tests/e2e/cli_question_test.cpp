// The mass-upload question of a restore with a section but no description,
// answered from standard input and by -yes.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using namespace cli_test;

namespace {

const std::string kError = "ERROR: DB Section specified but no Waypoint Description given on Command Line.\n";
const std::string kQuestion = " Continue risking unwanted mass upload ? [y/N] ";
// Going on after Yes reaches the input file, which these tests leave
// missing so that the run ends there, before any port is opened.
const std::string kNoInput = Fatal("Input-File NOFILE.WPT not found.");

}  // namespace

TEST(CliQuestion, AnswersFromStandardInput) {
  struct Case {
    std::string input;
    int code;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"y", 130, "Yes.\n" + kNoInput},
      {"Y", 130, "Yes.\n" + kNoInput},
      {"yn", 130, "Yes.\n" + kNoInput},
      {"n", 0, "No.\n"},
      {"x", 0, "No.\n"},
      {"\n", 0, "No.\n"},
      {"", 0, "No.\n"},  // the end of input is Esc
  };
  E2eRig t(Ini());
  for (const auto& c : cases) {
    SCOPED_TRACE("input '" + c.input + "'");
    RunResult r = t.Run({"r", "NOFILE.WPT", "-sHOME"}, c.input);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.out, kBanner + kError + kQuestion + c.rest);
  }
}

TEST(CliQuestion, DeclinedLeavesTheFolderAsItWas) {
  E2eRig t(Ini());
  t.dir.Write("ALL.WPT", "$PMGNCMD,VERSION*28\r\n");
  RunResult r = t.Run({"r", "ALL.WPT", "-sHOME", "-v0"}, "n");
  EXPECT_EQ(r.exitCode, 0);
  // The error line shows at -v0 too.
  EXPECT_EQ(r.out, kBanner + kError + kQuestion + "No.\n");
  EXPECT_EQ(t.Files(), (std::set<std::string>{"trelkin", "trelkin.ini", "ALL.WPT"}));
  EXPECT_EQ(t.dir.Read("ALL.WPT"), "$PMGNCMD,VERSION*28\r\n");
}

TEST(CliQuestion, YesOptionAnswersWithoutReadingAKey) {
  E2eRig t(Ini());
  RunResult r = t.Run({"r", "NOFILE.WPT", "-sHOME", "-yes"}, "n");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + kError + kQuestion + "Yes.\n" + kNoInput);

  r = t.Run({"-v3", "-yes", "r", "NOFILE.WPT", "-sHOME"}, "n");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_NE(r.out.find(kError + kQuestion + "Yes.\nV3-3:YES forced thus risking mass upload.\n"),
            std::string::npos)
      << r.out;
}

TEST(CliQuestion, NotAskedWithADescription) {
  E2eRig t(Ini());
  RunResult r = t.Run({"r", "NOFILE.WPT", "-sHOME", "#HARBOUR"}, "n");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + kNoInput);
}
