/*
 * Lists, inspects and creates folders through POSIX calls, and works out where the user's
 * documents are. ListFolder and StatPath both convert a stat result with Fill, so sizes and times
 * from either can be compared. DocumentsFolder tries the environment, then the user-dirs file,
 * then the home folder, and passes over values that are not absolute paths. Nothing is cached, so
 * each call looks afresh.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/paths.h"

namespace trelkin {

namespace {

void Fill(const struct stat& st, FolderEntry& entry) {
  entry.regular = S_ISREG(st.st_mode);
  entry.size = static_cast<int64_t>(st.st_size);
  // Widened to 64 bits before multiplying, so the product does not overflow a 32-bit time_t: 2 s
  // and 5 ns give 2000000005.
  entry.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A HOME that is unset or relative falls back to the user database. The path is copied into the
// result, since a later getpwuid call may overwrite its storage.
std::string Home(const EnvironmentLookup& environment) {
  const char* home = environment("HOME");
  if (home != nullptr && *home == '/') return home;
  const passwd* user = getpwuid(getuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// A lone "/" is kept, since an empty string would no longer name the root.
std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs file: "$HOME/Documents"
// or an absolute path, in double quotes, with backslash escapes.
std::string UserDirsDocuments(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    // Comments and other keys are skipped; the first line with this key decides the result, even
    // when its value is unusable.
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    at += key.size();
    if (at >= line.size() || line[at] != '"') return "";
    std::string value;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      // A backslash is dropped and the next character taken literally, so an escaped quote does
      // not end the value.
      if (line[at] == '\\' && at + 1 < line.size()) ++at;
      value += line[at];
    }
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return "";
      // With home "/home/u", "$HOME/Documents" loses its first 5 characters and becomes
      // "/home/u/Documents".
      value = home + value.substr(5);
    }
    return value.empty() || value[0] != '/' ? "" : WithoutFinalSlash(value);
  }
  return "";
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    struct stat st {};
    // An entry that cannot be looked at, such as a link leading nowhere, is still listed, with
    // regular false and size and mtime 0.
    if (stat(JoinPath(folder, name).c_str(), &st) == 0) Fill(st, entry);
    entries.push_back(entry);
  }
  closedir(dir);
  return true;
}

bool StatPath(const std::string& path, FolderEntry& entry) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  entry.name = BaseName(path);
  Fill(st, entry);
  return true;
}

bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  // Trimmed first, because the parent cut from "/a/b/" would be "/a/b", the same folder again.
  const std::string path = WithoutFinalSlash(folder);
  const std::size_t slash = path.rfind('/');
  // Parents come first: for "/a/b/c" with only "/a" present, the recursion makes "/a/b", then this
  // call makes "c". A slash at 0 means the parent is the root, which ends the recursion.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // EEXIST counts as success, as another process may have made the folder since the stat above.
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool MakePrivateFolder(const std::string& stem, std::string& folder) {
  std::string pattern = JoinPath(WithoutFinalSlash(TemporaryFolder()), stem + "-XXXXXX");
  // mkdtemp fills in the X in place and creates the folder with mode 0700 in one step; on failure
  // folder stays untouched.
  if (mkdtemp(pattern.data()) == nullptr) return false;
  folder = pattern;
  return true;
}

bool RemoveEmptyFolder(const std::string& folder) { return rmdir(folder.c_str()) == 0; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string DocumentsFolder(const EnvironmentLookup& environment) {
  const char* given = environment("XDG_DOCUMENTS_DIR");
  if (given != nullptr && *given == '/') return WithoutFinalSlash(given);
  const std::string home = Home(environment);
  const char* config = environment("XDG_CONFIG_HOME");
  const std::string configHome =
      config != nullptr && *config == '/' ? WithoutFinalSlash(config) : (home.empty() ? "" : home + "/.config");
  if (!configHome.empty()) {
    const std::string fromFile = UserDirsDocuments(configHome + "/user-dirs.dirs", home);
    if (!fromFile.empty()) return fromFile;
  }
  // The last resort is only a name: whether the folder exists is not checked.
  return home.empty() ? "" : WithoutFinalSlash(home) + "/Documents";
}

}  // namespace trelkin
