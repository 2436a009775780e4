// Where a restore with descriptions finds its description database, and
// how DBName and DBSection are settled.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_helpers.h"

using namespace cli_test;

namespace {

// Checks which description database a restore with a "#" search picks, and in which order its
// inputs are settled. The file name comes from -f, then from DBName, then from the default, and
// the section from -s, then from DBSection, then from the default. The input file is checked
// first, then the database, and the port is opened last. The tests therefore read the result from
// the V2 trace or from the exit code, and need no unit to answer.
const std::string kWpt = "$PMGNCMD,VERSION*28\r\n";

std::string NoDatabase(const std::string& name) {
  return Fatal("No Database (" + name + ") available and description search requested on command line(#).");
}

// This trace is tagged V2, so runs that look for it pass -v2. The last word is "current" or
// "home", for the folder the file was found in.
std::string FoundTrace(const std::string& name, const std::string& section, const std::string& where) {
  return "V2-2:Found " + name + ", Section " + section + " in " + where + " directory.\n";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SettingsDatabase, NoDatabaseAnywhere) {
  struct Case {
    std::string general;
    std::vector<std::string> options;
    std::string name;
  };
  // Each row names the file the error must quote, which shows the source that won: default, key,
  // or -f over the key.
  const std::vector<Case> cases = {
      {"", {}, "trelkin.DB"},
      {"DBName=Other.db\r\n", {}, "Other.db"},
      {"DBName=Other.db\r\n", {"-fMine.db"}, "Mine.db"},
      // Only -f.ED selects the embedded descriptions; the key names a file.
      {"DBName=.ed\r\n", {}, ".ed"},
      {"DBName=.ED\r\n", {"-f/no/such/folder/x.db"}, "/no/such/folder/x.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    E2eRig t(Ini(c.general));
    t.dir.Write("ALL.WPT", kWpt);
    std::vector<std::string> args = {"r", "ALL.WPT", "#HOME*"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = t.Run(args);
    EXPECT_EQ(r.exitCode, 133);
    // Ends before the port is opened: no line from the serial port.
    EXPECT_EQ(r.out, kBanner + NoDatabase(c.name));
  }
}

TEST(SettingsDatabase, TypedNameIsUsedExactlyTheDefaultInAnyCase) {
  E2eRig t(Ini());
  t.dir.Write("ALL.WPT", kWpt);
  t.dir.Write("mine.db", "[TRELKIN]\r\nHOME 1a=Home\r\n");
  // The file on disk is mine.db. A name typed in another case does not find it, and the error
  // repeats the name as typed.
  RunResult r = t.Run({"r", "ALL.WPT", "#HOME*", "-fMINE.DB"});
  EXPECT_EQ(r.exitCode, 133);
  EXPECT_EQ(r.out, kBanner + NoDatabase("MINE.DB"));

  t.dir.Write("TRELKIN.db", "[TRELKIN]\r\nHOME 1a=Home\r\n");
  // Just the database trace matters here, so the short timeout keeps the rest of the run brief and
  // its exit code is not checked.
  r = t.Run({"-v2", "r", "ALL.WPT", "#HOME*", "-timeout=0.2"});
  // The trace shows the default name in its own spelling, not that of the file TRELKIN.db.
  EXPECT_TRUE(Contains(r.out, FoundTrace("trelkin.DB", "TRELKIN", "current"))) << r.out;
}

TEST(SettingsDatabase, CurrentFolderFirstThenTheProgramsFolder) {
  E2eRig t(Ini());
  // The rig's folder holds the program, and work is passed to Run as the current folder, so the
  // two places differ.
  const std::string work = t.dir.File("work");
  std::filesystem::create_directory(work);
  t.dir.Write("work/ALL.WPT", kWpt);
  t.dir.Write("trelkin.db", "[HOME]\r\nHOME 1a=Home\r\n");

  RunResult r = t.Run({"-v2", "r", "ALL.WPT", "#HOME*", "-sHome", "-timeout=0.2"}, std::string(), {}, work);
  EXPECT_TRUE(Contains(r.out, FoundTrace("trelkin.DB", "HOME", "home"))) << r.out;

  // A file in the current folder that lacks the section ends the run there.
  t.dir.Write("work/trelkin.db", "[OTHER]\r\nX=y\r\n");
  r = t.Run({"-v2", "r", "ALL.WPT", "#HOME*", "-sHome", "-timeout=0.2"}, std::string(), {}, work);
  // A missing section gives the same text in both places, and the code tells them apart: 131 for
  // the current folder, 132 for the program's folder.
  EXPECT_EQ(r.exitCode, 131);
  EXPECT_TRUE(Contains(r.out, "\nFATAL ERROR: Section HOME not found in ")) << r.out;
}

TEST(SettingsDatabase, HomeFolderFileThatCannotBeLoadedIs132) {
  E2eRig t(Ini());
  const std::string work = t.dir.File("work");
  std::filesystem::create_directory(work);
  t.dir.Write("work/ALL.WPT", kWpt);
  t.dir.Write("trelkin.db", "[OTHER]\r\nX=y\r\n");
  RunResult r = t.Run({"r", "ALL.WPT", "#HOME*"}, std::string(), {}, work);
  EXPECT_EQ(r.exitCode, 132);
  EXPECT_TRUE(Contains(r.out, "\nFATAL ERROR: Section TRELKIN not found in ")) << r.out;
}

TEST(SettingsDatabase, SectionFromKeyUnlessGivenOnTheCommandLine) {
  E2eRig t(Ini("DBSection=Harbour Side\r\n"));
  t.dir.Write("ALL.WPT", kWpt);
  t.dir.Write("trelkin.db", "[HARBOUR SIDE]\r\nHOME 1a=Home\r\n[PIER]\r\nX=y\r\n");
  RunResult r = t.Run({"-v2", "r", "ALL.WPT", "#HOME*", "-timeout=0.2"});
  // A section taken from the key is shown as written there, although it matches [HARBOUR SIDE].
  // One given with -s is shown in capitals, so -sPier appears as PIER.
  EXPECT_TRUE(Contains(r.out, FoundTrace("trelkin.DB", "Harbour Side", "current"))) << r.out;

  r = t.Run({"-v2", "r", "ALL.WPT", "#HOME*", "-sPier", "-timeout=0.2"});
  EXPECT_TRUE(Contains(r.out, FoundTrace("trelkin.DB", "PIER", "current"))) << r.out;
}

TEST(SettingsDatabase, EmbeddedDescriptionsNeedNoDatabase) {
  E2eRig t(Ini());
  t.dir.Write("ALL.WPT", kWpt);
  RunResult r = t.Run({"-v2", "r", "ALL.WPT", "#HOME*", "-f.ed", "-timeout=0.2"});
  // 151 is the code for a port that cannot be opened, so the run got past the point where a
  // missing database would have ended it with 133.
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_FALSE(Contains(r.out, "Database")) << r.out;
}

TEST(SettingsDatabase, MissingInputFileEndsTheRestoreBeforeTheDatabase) {
  E2eRig t(Ini());
  RunResult r = t.Run({"r", "Missing.Wpt", "#HOME*"});
  EXPECT_EQ(r.exitCode, 130);
  // There is no database here either, so the text shows which of the two is looked for first.
  EXPECT_EQ(r.out, kBanner + Fatal("Input-File Missing.Wpt not found."));
}
