// The folders, after the program's own, in which the settings file and the
// description database are looked for, most personal first.
//
// How this works: on Windows the user's roaming application data folder
// (%APPDATA%\Trelkin\). On POSIX systems the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), then each folder of $XDG_CONFIG_DIRS
// (else /etc/xdg), each with "trelkin/" appended, then /etc/trelkin/.
// Relative entries are ignored, as the configuration-folder convention
// asks, and a folder named twice is listed once. Each folder ends with the
// path separator. The environment comes through a lookup function, so
// tests can give their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trelkin {

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

const char* SystemEnvironment(const char* name);

std::vector<std::string> ConfigFolders(const EnvironmentLookup& environment = SystemEnvironment);

// The user may create files in folder ("" is the current folder).
bool CanWriteFolder(const std::string& folder);

}  // namespace trelkin
