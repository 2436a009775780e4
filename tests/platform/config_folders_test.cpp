// The configuration folders looked in after the program's own, from the
// environment.
#include "platform/config_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>

namespace {

using Folders = std::vector<std::string>;

// Stands in for getenv: a name missing from the map gives a null pointer, while one mapped to ""
// gives an empty string, so unset and empty stay separate cases. The pointers point into env,
// which must outlive the lookup.
Folders With(const std::map<std::string, std::string>& env) {
  return trelkin::ConfigFolders([&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(ConfigFolders, OrderFromTheEnvironment) {
  // In the row with "/a:rel::/b/:/a:/etc", the relative, empty and repeated entries drop out, and
  // "/etc" yields the same folder as the fixed last entry, which is listed once.
  struct Case {
    std::map<std::string, std::string> env;
    Folders expected;
  } cases[] = {
      {{{"HOME", "/h"}}, {"/h/.config/trelkin/", "/etc/xdg/trelkin/", "/etc/trelkin/"}},
      {{{"HOME", "/h/"}, {"XDG_CONFIG_HOME", "/c//"}}, {"/c/trelkin/", "/etc/xdg/trelkin/", "/etc/trelkin/"}},
      // Relative and empty values count as unset.
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_CONFIG_DIRS", ""}},
       {"/h/.config/trelkin/", "/etc/xdg/trelkin/", "/etc/trelkin/"}},
      {{{"HOME", "/h"}, {"XDG_CONFIG_DIRS", "/a:rel::/b/:/a:/etc"}},
       {"/h/.config/trelkin/", "/a/trelkin/", "/b/trelkin/", "/etc/trelkin/"}},
      {{{"HOME", "/"}, {"XDG_CONFIG_DIRS", "/"}}, {"/.config/trelkin/", "/trelkin/", "/etc/trelkin/"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(With(c.env), c.expected);
  }
}

TEST(ConfigFolders, WithoutHomeTheAccountsFolderIsUsed) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  std::string home = user->pw_dir;
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  const Folders folders = With({});
  ASSERT_FALSE(folders.empty());
  // A root home becomes empty here, so the expected path starts with one slash, not two.
  EXPECT_EQ(folders.front(), (home == "/" ? std::string() : home) + "/.config/trelkin/");
}

}  // namespace
