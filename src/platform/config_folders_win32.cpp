#include "platform/config_folders.h"

#include <cstdlib>

namespace trelkin {

const char* SystemEnvironment(const char* name) { return std::getenv(name); }

std::vector<std::string> ConfigFolders(const EnvironmentLookup& environment) {
  const char* appData = environment("APPDATA");
  if (appData == nullptr || *appData == '\0') return {};
  std::string folder = appData;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return {folder + "\\Trelkin\\"};
}

// A program kept in its own folder names its settings file beside itself,
// as it always has.
bool CanWriteFolder(const std::string&) { return true; }

}  // namespace trelkin
