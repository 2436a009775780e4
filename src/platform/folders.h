// Folders: listing, creating, private temporary ones, and the user's
// documents folder.
//
// How this works: names are UTF-8 and used as given. A listing gives each
// entry's name, whether it is a regular file (links followed), its size and
// its modification time in nanoseconds since 1970, enough to tell whether a
// file changed since it was last read. A private folder is new, under the
// system's folder for temporary files, and only this user may enter it
// (POSIX: mode 0700; Windows: the user's own temporary folder).
//
// The documents folder is the user's own: on POSIX systems
// XDG_DOCUMENTS_DIR from the environment, else from the user-dirs file of
// the configuration folder, else ~/Documents; on Windows the known folder
// Documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/config_folders.h"

namespace trelkin {

struct FolderEntry {
  std::string name;
  bool regular = false;
  int64_t size = 0;
  int64_t mtime = 0;  // nanoseconds since 1970-01-01 UTC
};

// The entries of folder ("." and ".." left out); false with errno set.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);
// What path is; false with errno set (ENOENT for a missing name).
bool StatPath(const std::string& path, FolderEntry& entry);
// Creates folder and any missing folder above it; true when it exists.
bool MakeFolders(const std::string& folder);
// A new private folder whose name begins with stem; false with errno set.
bool MakePrivateFolder(const std::string& stem, std::string& folder);
// Removes an empty folder.
bool RemoveEmptyFolder(const std::string& folder);

// name inside folder, with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);
bool IsAbsolutePath(const std::string& path);

// The user's documents folder without a final separator; empty when
// there is none to be found.
std::string DocumentsFolder(const EnvironmentLookup& environment = SystemEnvironment);

}  // namespace trelkin
