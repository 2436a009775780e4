#include "platform/exe_path.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace trelkin {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  return path;
}

// The running executable's path: the kernel's link where there is one,
// otherwise argv[0], searched along PATH when it names no folder.
std::string OwnPath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    buffer[n] = '\0';
    return buffer;
  }
  const std::string arg = argv0 != nullptr ? argv0 : "";
  if (arg.empty()) return "";
  if (arg.find('/') != std::string::npos) return RealPath(arg);
  const char* pathVar = std::getenv("PATH");
  std::string_view rest = pathVar != nullptr ? pathVar : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + arg;
    if (IsExecutableFile(candidate)) return RealPath(candidate);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return arg;
}

}  // namespace

ExePath FindExePath(const char* argv0) {
  ExePath exe;
  const std::string path = OwnPath(argv0);
  const std::size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  exe.dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // The extension starts at the last dot, unless that dot begins the name.
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    exe.name = file;
  } else {
    exe.name = file.substr(0, dot);
    exe.ext = file.substr(dot);
  }
  if (exe.name.empty()) exe.name = "trelkin";
  return exe;
}

std::string FindCaseInsensitive(const std::string& dir, const std::string& name) {
  const std::string exact = dir + name;
  struct stat st {};
  if (stat(exact.c_str(), &st) == 0) return exact;
  DIR* folder = opendir(dir.empty() ? "." : dir.c_str());
  if (folder == nullptr) return exact;
  // Several case variants may exist; take the smallest name so that the
  // choice does not depend on the order the folder lists its entries.
  std::string best;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view candidate = entry->d_name;
    if (!EqualIgnoringAsciiCase(candidate, name)) continue;
    if (!found || candidate < best) best = std::string(candidate);
    found = true;
  }
  closedir(folder);
  return found ? dir + best : exact;
}

}  // namespace trelkin
