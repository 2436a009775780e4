// The program's own location on Windows: GetModuleFileNameW, with a buffer
// that grows up to the longest path the system allows, so a program in a
// deeply nested folder still finds its settings file beside it.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/exe_path.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

constexpr DWORD kLongestPath = 32768;

std::wstring ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= kLongestPath) return {};
    buffer.resize(std::min<std::size_t>(buffer.size() * 2, kLongestPath));
  }
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

}  // namespace

ExePath FindExePath(const char* argv0) {
  ExePath result;
  std::string path = Narrow(ModulePath());
  if (path.empty() && argv0 != nullptr) path = argv0;
  const std::size_t slash = path.find_last_of("\\/");
  result.dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    result.ext = name.substr(dot);
    name.resize(dot);
  }
  if (!name.empty()) result.name = name;
  return result;
}

std::string FindCaseInsensitive(const std::string& dir, const std::string& name) {
  const std::string exact = dir + name;
  if (GetFileAttributesW(Widen(exact).c_str()) != INVALID_FILE_ATTRIBUTES) return exact;
  // Folders are usually case-insensitive already; this finds the name in
  // one that is not.
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileExW(Widen((dir.empty() ? std::string(".\\") : dir) + "*").c_str(),
                                 FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return exact;
  std::string best;
  do {
    const std::string candidate = Narrow(entry.cFileName);
    if (SameIgnoringAsciiCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return best.empty() ? exact : dir + best;
}

}  // namespace trelkin
