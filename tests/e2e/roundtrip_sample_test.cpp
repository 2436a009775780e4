// Back up a unit holding the sample data, restore the backup into a second,
// empty unit, back that one up: both backups hold the same sentences.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_support.h"

namespace backup_test {
namespace {

// Carries the sample data through two simulated units and compares the sentences at each stage.
// The first rig makes a backup, the second restores it and is then backed up itself, with and
// without handshake. Each rig has its own folder, so the backup is copied across as text.
TEST(RoundTrip, BackupRestoredIntoAnEmptyUnitBacksUpTheSame) {
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "with handshake" : "without handshake");
    const std::vector<std::string> hs = handshake ? std::vector<std::string>{"-hs"} : std::vector<std::string>{};
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), hs.begin(), hs.end());
      return args;
    };

    E2eRig first;
    ASSERT_TRUE(first.Start({"--data", kSample}));
    RunResult r = first.Run(with({"ba", "first.wpt"}));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string firstFile = first.dir.Read("first.wpt");

    E2eRig second;
    // Without track points of its own, the second unit can give back only what the restore put
    // there.
    ASSERT_TRUE(second.Start({"--track-points", "0", "--save", "saved.wpt"}));
    second.dir.Write("first.wpt", firstFile);
    r = second.Run(with({"r", "first.wpt"}));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("         345 Message(s) uploaded to SIM 315 GPS on COM1.\n"), std::string::npos) << r.out;
    r = second.Run(with({"ba", "second.wpt"}));
    ASSERT_EQ(r.exitCode, 0) << r.out;

    const std::vector<std::string> sentences = LinesWith(firstFile, "$");
    EXPECT_EQ(sentences.size(), 345u);
    EXPECT_EQ(LinesWith(second.dir.Read("second.wpt"), "$"), sentences);
    EXPECT_EQ(LinesWith(second.dir.Read("saved.wpt"), "$"), sentences);
    // Comparing with the sample too catches a sentence lost in the first backup, which the two
    // backups alone would agree on.
    EXPECT_EQ(sentences, LinesWith(testing_support::ReadFile(kSample), "$"));
  }
}

}  // namespace
}  // namespace backup_test
