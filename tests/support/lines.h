// Small text helpers of the end-to-end tests: prefixes, counting equal lines,
// splitting the program's console output into lines.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

inline int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines) n += l == text;
  return n;
}

// Lines of the program's output (LF ends); a last line without LF counts.
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= out.size()) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) {
      if (at < out.size()) lines.push_back(out.substr(at));
      break;
    }
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace testing_support
