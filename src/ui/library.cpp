/*
 * Lists the backups in one folder and opens them, running the gpx program as a child and feeding
 * its output lines to a ShowReader. List and Open both look at the disk first and run a child when
 * the remembered size or modification time no longer matches, so changes made by other programs
 * are noticed without a signal. Each cache has its own mutex, held while the child runs: a second
 * caller waits and then finds the answer ready, and a slow listing does not hold up an open.
 */
#include "ui/library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/folders.h"
#include "ui/child_run.h"
#include "ui/file_names.h"

namespace trelkin {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kOpenedKept = 2;
// Windows takes command lines of up to 32,767 characters.
constexpr std::size_t kCommandLineBudget = 24000;
constexpr auto kSummaryLimit = 300s;
constexpr auto kShowLimit = 120s;

bool BackupName(const std::string& name) {
  std::string why;
  return PlainFileName(name, {".wpt"}, why);
}

}  // namespace

Library::Library(std::string folder, std::string gpxProgram) : folder_(std::move(folder)), gpx_(std::move(gpxProgram)) {}

std::string Library::PathOf(const std::string& name) const { return JoinPath(folder_, name); }

bool Library::Ensure(std::string& why) const {
  if (MakeFolders(folder_)) return true;
  why = "Cannot make the library folder " + folder_ + ": " + std::strerror(errno) + ".";
  return false;
}

void Library::Summarise(const std::vector<std::string>& names, std::map<std::string, Summed>& into) {
  std::size_t at = 0;
  while (at < names.size()) {
    ChildStart start;
    start.program = gpx_;
    start.folder = folder_;
    start.arguments = {"show", "--summary"};
    std::size_t length = 0;
    // The first name goes in whatever its length, so each child gets at least one and the loop
    // ends. Names of 27 bytes count 30 each: 799 go to one child and the 800th starts the next.
    for (; at < names.size() && (start.arguments.size() == 2 || length + names[at].size() + 3 < kCommandLineBudget);
         ++at) {
      start.arguments.push_back(names[at]);
      length += names[at].size() + 3;
    }
    ShowReader reader;
    ChildResult result;
    RunToEnd(start, [&](std::string_view line) { reader.Line(line); },
             std::chrono::duration_cast<std::chrono::milliseconds>(kSummaryLimit), result);
    for (BackupData& data : reader.Files()) {
      const auto it = into.find(data.summary.file);
      // Answers are matched by file name. One that was not asked for is dropped, and a file
      // without an answer keeps readable false.
      if (it == into.end()) continue;
      it->second.summary = std::move(data.summary);
      // Reads the entry's own summary, since data.summary has just been moved from.
      it->second.readable = it->second.summary.complete;
    }
  }
}

bool Library::List(std::vector<LibraryEntry>& entries, std::string& why) {
  entries.clear();
  std::vector<FolderEntry> listing;
  if (!ListFolder(folder_, listing)) {
    if (errno == ENOENT) return true;
    why = "Cannot read the library folder " + folder_ + ": " + std::strerror(errno) + ".";
    return false;
  }
  std::lock_guard<std::mutex> lock(listMutex_);
  std::map<std::string, Summed> current;
  std::vector<std::string> unknown;
  for (const FolderEntry& e : listing) {
    if (!e.regular || !BackupName(e.name)) continue;
    const auto known = summaries_.find(e.name);
    if (known != summaries_.end() && known->second.size == e.size && known->second.mtime == e.mtime) {
      current[e.name] = known->second;
      continue;
    }
    Summed& s = current[e.name];
    s.size = e.size;
    s.mtime = e.mtime;
    // Set here so that the entry has its name even when the child reports nothing for it.
    s.summary.file = e.name;
    unknown.push_back(e.name);
  }
  if (!unknown.empty()) Summarise(unknown, current);
  // Replacing the whole map, not merging, forgets files that have left the folder.
  summaries_ = current;
  for (const auto& [name, s] : current) entries.push_back({name, s.size, s.mtime, s.summary, s.readable});
  std::sort(entries.begin(), entries.end(), [](const LibraryEntry& a, const LibraryEntry& b) {
    return a.mtime != b.mtime ? a.mtime > b.mtime : a.file < b.file;
  });
  return true;
}

std::shared_ptr<const BackupData> Library::Open(const std::string& name, std::string& why) {
  // Taken before the child runs: if the file changes during the read, the remembered size and time
  // are the old ones and the next Open reads it again.
  FolderEntry entry;
  if (!StatPath(PathOf(name), entry) || !entry.regular) {
    why = "There is no backup " + name + " in the library.";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(openMutex_);
  for (const Opened& o : opened_)
    if (o.name == name && o.size == entry.size && o.mtime == entry.mtime) return o.data;
  ChildStart start;
  start.program = gpx_;
  start.folder = folder_;
  start.arguments = {"show", name};
  ShowReader reader;
  ChildResult result;
  RunToEnd(start, [&](std::string_view line) { reader.Line(line); },
           std::chrono::duration_cast<std::chrono::milliseconds>(kShowLimit), result);
  if (!result.started) {
    why = result.startError;
    return nullptr;
  }
  // Contents that arrived before a failed exit are still returned, with why set as well, so null
  // is the sign of failure, not a filled why.
  if (reader.Files().empty() || !(result.exit.normal && result.exit.code == 0)) {
    const std::string detail = LastLine(result.errors);
    why = "Cannot read " + name + (detail.empty() ? "." : ": " + detail);
    if (reader.Files().empty()) return nullptr;
  }
  auto data = std::make_shared<BackupData>(std::move(reader.Files().front()));
  // A changed file gets a new entry; the outdated one no longer matches and drops off the back.
  // Callers share ownership, so dropping an entry leaves their data valid.
  opened_.push_front({name, entry.size, entry.mtime, data});
  while (opened_.size() > kOpenedKept) opened_.pop_back();
  return data;
}

}  // namespace trelkin
