// Path names on Windows: '\' and '/' both separate; "C:" and "C:\" are
// whole, as is the "\\server\share" of a network name.
#include <windows.h>

#include "platform/paths.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

// Where the name proper begins: after the last separator, or after "C:".
std::size_t NameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) return slash + 1;
  return HasDrive(path) ? 2 : 0;
}

}  // namespace

std::string ParentFolder(const std::string& path) {
  const std::size_t start = NameStart(path);
  if (start == 0) return ".";
  if (!IsSeparator(path[start - 1])) return path.substr(0, start);  // "C:x" -> "C:"
  // The root of a drive or of the current drive keeps its separator.
  if (start == 1 || (start == 3 && HasDrive(path))) return path.substr(0, start);
  return path.substr(0, start - 1);
}

std::string BaseName(const std::string& path) { return path.substr(NameStart(path)); }

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return ".";
  std::string folder = Narrow(std::wstring(buffer, length));
  while (folder.size() > 1 && IsSeparator(folder.back()) && !(folder.size() == 3 && HasDrive(folder))) {
    folder.pop_back();
  }
  return folder;
}

}  // namespace trelkin
