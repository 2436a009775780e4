// The restore's wildcard matcher on any text and pattern. On short texts
// without '*' or '?' of their own it must agree with a reference that reads
// the pattern as segments between stars: the first segment is a prefix,
// each middle segment is taken at its leftmost place after the one before,
// the last segment must end the text, every star needs a character of text
// still unread when it is reached, and '?' matches any one byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "linedb/wildmatch.h"
#include "support/fuzzexit.h"

namespace {

bool SegmentAt(std::string_view text, std::size_t pos, std::string_view seg) {
  if (pos + seg.size() > text.size()) return false;
  for (std::size_t k = 0; k < seg.size(); ++k)
    if (seg[k] != '?' && seg[k] != text[pos + k]) return false;
  return true;
}

bool Reference(std::string_view text, std::string pattern) {
  if (!pattern.empty() && pattern[0] == '#') pattern.erase(0, 1);
  std::vector<std::string> segs{""};
  for (const char c : pattern) {
    if (c == '*') {
      if (segs.size() == 1 || !segs.back().empty()) segs.emplace_back();
    } else {
      segs.back().push_back(c);
    }
  }
  if (segs.size() == 2 && segs[0].empty() && segs[1].empty()) return true;  // "*"
  if (segs.size() == 1) return segs[0].size() == text.size() && SegmentAt(text, 0, segs[0]);
  if (!SegmentAt(text, 0, segs[0])) return false;
  std::size_t pos = segs[0].size();
  for (std::size_t s = 1; s + 1 < segs.size(); ++s) {
    if (pos >= text.size()) return false;
    std::size_t k = pos;
    while (k + segs[s].size() <= text.size() && !SegmentAt(text, k, segs[s])) ++k;
    if (k + segs[s].size() > text.size()) return false;
    pos = k + segs[s].size();
  }
  if (pos >= text.size()) return false;
  const std::string& last = segs.back();
  return last.size() <= text.size() && SegmentAt(text, text.size() - last.size(), last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // text NUL pattern
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view text = input.substr(0, split);
  const std::string_view pattern = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const bool matched = trelkin::WildMatch(text, pattern);
  if (text.size() <= 24 && pattern.size() <= 24 && text.find_first_of("*?") == std::string_view::npos)
    FUZZ_CHECK(matched == Reference(text, std::string(pattern)));
  return 0;
}
