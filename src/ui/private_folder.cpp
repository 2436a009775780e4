/*
 * Makes a temporary folder in the constructor and deletes it with its contents in the destructor;
 * an empty path_ stands for a folder that could not be made.
 */
#include "ui/private_folder.h"

#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

namespace trelkin {

PrivateFolder::PrivateFolder(const std::string& stem) {
  if (!MakePrivateFolder(stem, path_)) path_.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  RemoveTree(path_);
}

std::string PrivateFolder::File(const std::string& name) const { return JoinPath(path_, name); }

// A link (to a folder or anything else) is removed itself, never followed.
void PrivateFolder::RemoveEntries(const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, entries)) return;
  for (const FolderEntry& e : entries) {
    const std::string path = JoinPath(folder, e.name);
    if (!RemoveFile(path)) RemoveTree(path);
  }
}

void PrivateFolder::RemoveTree(const std::string& folder) {
  // The contents go first because a folder must be empty to be removed; the two methods call each
  // other down through nested folders.
  RemoveEntries(folder);
  RemoveEmptyFolder(folder);
}

}  // namespace trelkin
