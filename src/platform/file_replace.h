// Replacing a file by a complete new one.
//
// How this works: the new content goes to a temporary file in the same
// folder as the file the name finally points to (symbolic links followed),
// with the old file's owner (where permitted) and permission bits. Commit
// syncs it, renames it over the old file and syncs the folder, so a reader
// sees the old file or the whole new one, never a part. Until then the old
// file is untouched; Discard (or the exit clean-up, if the program ends
// first) removes the temporary file.
#pragma once

#include <string>

namespace trelkin {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts the replacement of target, a name that is not a symbolic link
  // (see ResolveLinks); false with errno set. One replacement at a time.
  bool Begin(const std::string& target);
  // The temporary file's descriptor, for writing.
  int Descriptor() const { return fd_; }
  // Syncs, closes and renames over the target; false with errno set (the
  // temporary file is then removed).
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

 private:
  int fd_ = -1;
  std::string target_;
  std::string folder_;
  bool live_ = false;
};

// Removes the live temporary file, if any, for a signal handler that ends
// the program (async-signal-safe). A program with a signal guard has its
// exit clean-up for this.
void DiscardLiveReplacement();
// For a program without the console signal guard: makes the console's
// break and hang-up signals remove the live temporary file before they end
// the program as they normally do.
void DiscardLiveReplacementOnSignals();

// Follows a chain of symbolic links to the name that finally holds the data
// (which need not exist yet). False on a loop or an unreadable link.
bool ResolveLinks(const std::string& path, std::string& target);
// Makes a folder's entries durable; best effort.
void SyncFolder(const std::string& folder);

}  // namespace trelkin
