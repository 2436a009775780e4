// The program's own location and the case-insensitive lookup of the names
// it composes itself.
#include <gtest/gtest.h>

#include "platform/exe_path.h"
#include "support/process.h"

using testing_support::TempDir;
using trelkin::FindCaseInsensitive;

TEST(ExePath, SplitsTheRunningProgramsRealPath) {
  const trelkin::ExePath exe = trelkin::FindExePath("ignored");
  EXPECT_EQ(exe.name, "platform_exe_path_test");
  EXPECT_EQ(exe.ext, "");
  ASSERT_FALSE(exe.dir.empty());
  EXPECT_EQ(exe.dir.front(), '/');
  EXPECT_EQ(exe.dir.back(), '/');
}

TEST(ExePath, FindCaseInsensitive) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  // Nothing there: the composed name itself.
  EXPECT_EQ(FindCaseInsensitive(d, "trelkin.INI"), d + "trelkin.INI");
  dir.Write("TRELKIN.ini", "a");
  EXPECT_EQ(FindCaseInsensitive(d, "trelkin.INI"), d + "TRELKIN.ini");
  // The exact name wins over any variant.
  dir.Write("trelkin.INI", "b");
  EXPECT_EQ(FindCaseInsensitive(d, "trelkin.INI"), d + "trelkin.INI");
  // Only ASCII case is folded; other names are not matched.
  EXPECT_EQ(FindCaseInsensitive(d, "trelkin.IN"), d + "trelkin.IN");
  // A folder that does not exist.
  EXPECT_EQ(FindCaseInsensitive(d + "none/", "x.db"), d + "none/x.db");
}
