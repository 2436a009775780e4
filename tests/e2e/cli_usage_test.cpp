// The texts that end a run at once: the usage text and the version tags.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_helpers.h"

using namespace cli_test;

TEST(CliUsage, NoArgumentsShowsBannerAndUsage) {
  E2eRig t(Ini());
  RunResult r = t.Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + Usage());
  EXPECT_EQ(r.err, "");
}

TEST(CliUsage, NoArgumentsReadsNeitherEnvironmentNorSettingsFile) {
  // Both would end the run with an error if they were read.
  E2eRig t("");
  t.dir.Write("trelkin.ini", "");
  RunResult r = t.Run({}, std::string(), {{"TrelkinDBLines", "abc"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + Usage());
}

TEST(CliUsage, UsageRequests) {
  E2eRig t(Ini());
  const std::vector<std::vector<std::string>> requests = {
      {"-?"}, {"-h"}, {"-H"}, {"-"}, {"?"}, {"bw", "-?"}, {"-v0", "-h"}, {"r", "X.WPT", "#A", "-"}};
  for (const auto& args : requests) {
    SCOPED_TRACE(args.back());
    RunResult r = t.Run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + Usage());
  }
}

TEST(CliUsage, ShowsPortAndSectionCurrentAtTheRequest) {
  E2eRig t(Ini());
  EXPECT_EQ(t.Run({"-pCOM3", "-?"}).out, kBanner + Usage(3));
  EXPECT_EQ(t.Run({"-sHOME", "-h"}).out, kBanner + Usage(1, "HOME"));
  EXPECT_EQ(t.Run({"-pcom6", "-s=My_Sec", "?"}).out, kBanner + Usage(6, "MY SEC"));
  // A request before the option shows the value in force then.
  EXPECT_EQ(t.Run({"-?", "-pCOM3"}).out, kBanner + Usage(1));
}

TEST(CliUsage, ShowsTheProgramsOwnNameAndFindsItsSettingsInAnyCase) {
  E2eRig t;
  t.InstallAs("TK.run");
  t.dir.Write("tk.ini", Ini("Port=COM4\r\n"));
  RunResult r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + UsageText("TK.run", "TK", 4, "TRELKIN"));
}

TEST(CliUsage, VersionTagsEndTheRunWithCode10) {
  E2eRig t(Ini());
  RunResult r = t.Run({"-DEBUG=VERSION"});
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_EQ(r.out, kBanner + kVersionTags);

  // Later arguments are not read, even invalid ones.
  r = t.Run({"bw", "-debug=version", "-nonsense", "#X"});
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_EQ(r.out, kBanner + kVersionTags);

  // An invalid argument before it ends the run first.
  r = t.Run({"-nonsense", "-DEBUG=VERSION"});
  EXPECT_EQ(r.exitCode, 110);
  EXPECT_EQ(r.out, kBanner + Fatal("Unknown Option(-nonsense)."));
}

TEST(CliUsage, FailedConsoleWriteIsARunTimeFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  E2eRig t(Ini());
  RunResult r = testing_support::RunProgram("/bin/sh", t.Options({"-c", "exec '" + t.exe + "' > /dev/full"}));
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, "FATAL \"101-0001:0001\"\n");
}
