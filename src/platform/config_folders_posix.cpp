/*
 * Builds the search list from environment values: Folder normalises each base and returns an empty
 * string for one that can't be used, and Add skips empties, so a bad entry costs only itself. The
 * order of the Add calls is the search order.
 */
#include "platform/config_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace trelkin {

namespace {

constexpr const char* kAppFolder = "trelkin/";

// An absolute folder with exactly one "/" at its end, or empty.
std::string Folder(std::string_view path) {
  if (path.empty() || path.front() != '/') return "";
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder == "/" ? folder : folder + "/";
}

// The password database is asked only when HOME is unset or empty; a relative HOME yields an empty
// result.
std::string HomeFolder(const EnvironmentLookup& environment) {
  const char* home = environment("HOME");
  if (home != nullptr && *home != '\0') return Folder(home);
  const passwd* user = getpwuid(getuid());
  return user != nullptr && user->pw_dir != nullptr ? Folder(user->pw_dir) : "";
}

void Add(std::vector<std::string>& folders, const std::string& base) {
  if (base.empty()) return;
  const std::string folder = base + kAppFolder;
  // The first occurrence keeps its place: with XDG_CONFIG_DIRS=/etc, the closing "/etc/" adds
  // nothing.
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

}  // namespace

const char* SystemEnvironment(const char* name) { return std::getenv(name); }

// A folder that does not exist gives false.
bool CanWriteFolder(const std::string& folder) { return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0; }

std::vector<std::string> ConfigFolders(const EnvironmentLookup& environment) {
  std::vector<std::string> folders;

  const char* configHome = environment("XDG_CONFIG_HOME");
  std::string user = configHome != nullptr ? Folder(configHome) : "";
  if (user.empty()) {
    const std::string home = HomeFolder(environment);
    if (!home.empty()) user = home + ".config/";
  }
  Add(folders, user);

  const char* configDirs = environment("XDG_CONFIG_DIRS");
  std::string_view rest = configDirs != nullptr && *configDirs != '\0' ? configDirs : "/etc/xdg";
  while (true) {
    const std::size_t colon = rest.find(':');
    // For the last entry colon is npos, so substr takes all that remains; "/a::/b" gives an empty
    // middle entry, which Add skips.
    Add(folders, Folder(rest.substr(0, colon)));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }

  Add(folders, "/etc/");
  return folders;
}

}  // namespace trelkin
