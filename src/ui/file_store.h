// Whole files in and out, for the server's small files and installs.
//
// How this works: ReadWhole reads a file up to a bound. Replace writes a
// file whole or not at all through the platform's file replacement (a
// temporary file beside the target, synced and renamed over it), so a
// reader, trelkin included, sees the old file or the new one, never a part.
// The platform allows one replacement at a time in a process, so the store
// lets its callers in one after the other.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace trelkin {

// False with why set when the file is missing, unreadable or longer than
// maxBytes.
bool ReadWhole(const std::string& path, std::size_t maxBytes, std::string& content, std::string& why);

class FileStore {
 public:
  // content becomes the whole of path (created when missing).
  bool Replace(const std::string& path, const std::string& content, std::string& why);
  // The file from becomes the whole of path; with keepExisting an existing
  // path is left alone and the answer is false with exists set.
  bool Install(const std::string& from, const std::string& path, bool keepExisting, bool& exists,
               std::string& why);

 private:
  std::mutex mutex_;
};

}  // namespace trelkin
