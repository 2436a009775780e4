#include "linedb/wildmatch.h"

#include <cstddef>

namespace trelkin {
namespace {

// Whether segment matches text at pos, '?' in segment matching any byte.
bool SegmentAt(std::string_view text, std::size_t pos, std::string_view segment) {
  for (std::size_t k = 0; k < segment.size(); ++k) {
    if (segment[k] != '?' && segment[k] != text[pos + k]) return false;
  }
  return true;
}

}  // namespace

bool WildMatch(std::string_view text, std::string_view pattern) {
  std::string p(pattern);
  if (!p.empty() && p[0] == '#') p.erase(0, 1);
  // Equality comes first, so a text holding "**" matches itself literally.
  if (p == text) return true;
  for (std::size_t pos = p.find("**"); pos != std::string::npos; pos = p.find("**")) p.erase(pos, 1);
  if (p == "*") return true;

  std::size_t i = 0;  // position in text
  std::size_t j = 0;  // position in pattern
  while (i < text.size() && j < p.size()) {
    // A '*' or '?' that meets the same byte in the text is taken literally.
    if (p[j] == text[i] || p[j] == '?') {
      ++i;
      ++j;
      continue;
    }
    if (p[j] != '*') return false;
    const std::size_t next = p.find('*', j + 1);
    if (next == std::string::npos) {
      // The final segment is matched against the end of the text, whatever
      // the earlier parts of the pattern consumed.
      const std::string_view segment = std::string_view(p).substr(j + 1);
      if (segment.empty()) return true;
      if (segment.size() > text.size()) return false;
      return SegmentAt(text, text.size() - segment.size(), segment);
    }
    // A middle segment is taken at its leftmost place; no later place is tried.
    const std::string_view segment = std::string_view(p).substr(j + 1, next - j - 1);
    if (segment.size() > text.size() - i) return false;
    std::size_t k = i;
    while (k + segment.size() <= text.size() && !SegmentAt(text, k, segment)) ++k;
    if (k + segment.size() > text.size()) return false;
    i = k + segment.size();
    j = next;
  }
  return i >= text.size() && j >= p.size();
}

std::string UnderscoreToSpace(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == '_') c = ' ';
  }
  return result;
}

}  // namespace trelkin
