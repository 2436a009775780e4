// The library: the backups in one folder, their summaries and contents.
//
// How this works: a listing reads the folder (plain .wpt names only, as the
// page could name them) and asks one `trelkin-gpx show --summary` child for
// every file it has not summed up before, or whose size or modification
// time changed since; the answers are kept, so listing a library again
// costs a look at the folder. Opening a backup runs `trelkin-gpx show` on it
// and keeps the two last opened, again by size and modification time, so
// that the map's many requests for the same track read it once. The
// children run in the library folder with plain names, so no path reaches
// their command lines. The folder is made when something is first written.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/backup_data.h"

namespace trelkin {

struct LibraryEntry {
  std::string file;
  int64_t size = 0;
  int64_t mtime = 0;  // nanoseconds since 1970
  BackupSummary summary;
  bool readable = false;  // show summed it up
};

class Library {
 public:
  Library(std::string folder, std::string gpxProgram);

  const std::string& Folder() const { return folder_; }
  std::string PathOf(const std::string& name) const;
  // Makes the folder where it is missing.
  bool Ensure(std::string& why) const;

  // Newest first; an absent folder is an empty library.
  bool List(std::vector<LibraryEntry>& entries, std::string& why);
  // The backup's contents, or null with why set.
  std::shared_ptr<const BackupData> Open(const std::string& name, std::string& why);

 private:
  struct Summed {
    int64_t size = 0, mtime = 0;
    BackupSummary summary;
    bool readable = false;
  };
  struct Opened {
    std::string name;
    int64_t size = 0, mtime = 0;
    std::shared_ptr<const BackupData> data;
  };
  void Summarise(const std::vector<std::string>& names, std::map<std::string, Summed>& into);

  const std::string folder_;
  const std::string gpx_;
  std::mutex listMutex_;
  std::map<std::string, Summed> summaries_;
  std::mutex openMutex_;
  std::deque<Opened> opened_;
};

}  // namespace trelkin
