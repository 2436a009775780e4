// The documents folder as the user's desktop names it, and private
// temporary folders that only this user may enter.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/process.h"

namespace trelkin {
namespace {

using testing_support::TempDir;

TEST(Folders, TheDocumentsFolderIsTheOneTheUserDirsFileNames) {
  TempDir dir;
  std::map<std::string, std::string> env = {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.path() + "/cfg"}};
  // The lookup captures env by reference, so a variable set later in the test is seen by the next
  // call.
  const auto lookup = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  // The cfg folder does not exist yet, so the result is the fallback below HOME.
  EXPECT_EQ(DocumentsFolder(lookup), dir.path() + "/Documents");
  ASSERT_TRUE(MakeFolders(dir.path() + "/cfg"));
  dir.Write("cfg/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Meine Dokumente/\"\n");
  // $HOME is expanded, the space is kept, the closing slash is dropped and the desktop entry is
  // passed over.
  EXPECT_EQ(DocumentsFolder(lookup), dir.path() + "/Meine Dokumente");
  dir.Write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(DocumentsFolder(lookup), "/srv/docs");
  env["XDG_DOCUMENTS_DIR"] = "/data/papers/";
  // The file still names /srv/docs, so this shows that the environment variable wins over it.
  EXPECT_EQ(DocumentsFolder(lookup), "/data/papers");
}

TEST(Folders, APrivateFolderIsNewAndTheUsersAlone) {
  TempDir dir;
  // Points the temporary folder into the test's own directory, which the prefix check on the new
  // path below relies on.
  setenv("TMPDIR", dir.path().c_str(), 1);
  std::string a, b;
  ASSERT_TRUE(MakePrivateFolder("trelkin-test", a));
  ASSERT_TRUE(MakePrivateFolder("trelkin-test", b));
  unsetenv("TMPDIR");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir.path() + "/trelkin-test-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Write takes a name relative to dir, so the leading path and its slash are cut off.
  dir.Write(a.substr(dir.path().size() + 1) + "/x", "x");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(a, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x");
  EXPECT_TRUE(entries[0].regular);
  EXPECT_EQ(entries[0].size, 1);
  // The folder still holds x, so the removal must be refused.
  EXPECT_FALSE(RemoveEmptyFolder(a));
}

}  // namespace
}  // namespace trelkin
