// Which settings file a program reads: the named one alone, else beside
// the program, else the first configuration folder that has one.
#include "platform/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/process.h"

namespace {

using trelkin::SettingsPlace;

// Builds one small folder tree on disk, then runs each row of a table through ChooseSettingsFile
// and compares place, path and found. The rows share the tree and only look files up in it, so
// their order does not matter.
TEST(SettingsFile, ChoosesTheNamedFileElseTheFirstPlaceThatHasOne) {
  testing_support::TempDir dir;
  const std::string root = dir.path() + "/";
  for (const char* folder : {"bin", "bare", "c1", "c2", "other"}) std::filesystem::create_directory(root + folder);
  dir.Write("bin/Trelkin.INI", "");
  // Bait for the relative-name row: if "mine.ini" were resolved against the program's folder, this
  // file would turn up and found would be true.
  dir.Write("bin/mine.ini", "");
  dir.Write("other/mine.ini", "");
  dir.Write("c2/TRELKIN.INI", "");
  // A link that leads nowhere is no file: the search goes on.
  ASSERT_EQ(symlink((root + "gone").c_str(), (root + "c1/trelkin.ini").c_str()), 0);
  // Order matters: c1 holds only the dead link, so a search that accepted it would stop there and
  // never reach c2/TRELKIN.INI.
  const std::vector<std::string> folders = {root + "c1/", root + "c2/"};
  const trelkin::ExePath withFile{root + "bin/", "trelkin", ""};
  const trelkin::ExePath without{root + "bare/", "trelkin", ""};

  struct Case {
    const char* name;
    trelkin::ExePath program;
    std::string named;
    std::vector<std::string> folders;
    SettingsPlace place;
    std::string path;
    // When false, path is still checked: with nothing in bare or c1, the expected path is
    // bare/trelkin.INI.
    bool found;
  } cases[] = {
      {"named, over the one beside", withFile, root + "other/mine.ini", folders, SettingsPlace::Named,
       root + "other/mine.ini", true},
      {"named but missing: no other place", withFile, root + "other/gone.ini", folders, SettingsPlace::Named,
       root + "other/gone.ini", false},
      {"a relative name is used as written, not from the program's folder", withFile, "mine.ini", folders,
       SettingsPlace::Named, "mine.ini", false},
      {"beside the program, in any case", withFile, "", folders, SettingsPlace::Beside, root + "bin/Trelkin.INI",
       true},
      {"else the first folder that has one", without, "", folders, SettingsPlace::Folder, root + "c2/TRELKIN.INI",
       true},
      {"none: the one beside", without, "", {root + "c1/"}, SettingsPlace::Beside, root + "bare/trelkin.INI", false},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages, since the EXPECT checks let later rows run.
    SCOPED_TRACE(c.name);
    const trelkin::SettingsFileChoice choice = trelkin::ChooseSettingsFile(c.program, c.named, c.folders);
    EXPECT_EQ(choice.place, c.place);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_EQ(choice.found, c.found);
  }
}

}  // namespace
