// trelkin-gpx show on any file read as a backup: never a crash, and every
// line it writes is one well-formed JSON object of valid UTF-8 with its
// "type" first; the summary scan gives exactly the file and summary records
// of the full show.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gpx/show.h"
#include "support/fuzzexit.h"
#include "support/scratch.h"

namespace {

using fuzzing::ReadFile;
using fuzzing::WriteFile;

// One scratch folder for the process, with the input and the results.
const std::string& Folder() { return fuzzing::ScratchFolder(); }

// A small JSON reader that only says whether a text is one value.
class Json {
 public:
  explicit Json(std::string_view text) : t_(text) {}
  // Value must stop exactly at the end of the text, so trailing bytes fail, and the first
  // character rules out a bare array, string or number. Value refuses an empty text, so front() is
  // reached only when there is a character.
  bool Object() {
    std::size_t at = 0;
    return Value(at, 0) && at == t_.size() && t_.front() == '{';
  }

 private:
  // On success "at" is left just past the value. No white space is skipped, so only compact JSON
  // passes, and the depth limit bounds the recursion on nested brackets.
  bool Value(std::size_t& at, int depth) {
    if (depth > 16 || at >= t_.size()) return false;
    const char c = t_[at];
    if (c == '"') return String(at);
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at;
      // An empty container is accepted only here: after a comma another member must follow, so
      // "[1,]" fails when Value meets the bracket.
      if (at < t_.size() && t_[at] == close) return ++at, true;
      for (;;) {
        if (c == '{') {
          if (!String(at) || at >= t_.size() || t_[at++] != ':') return false;
        }
        if (!Value(at, depth + 1) || at >= t_.size()) return false;
        if (t_[at] == close) return ++at, true;
        if (t_[at++] != ',') return false;
      }
    }
    for (const std::string_view word : {"true", "false", "null"})
      if (t_.substr(at, word.size()) == word) return at += word.size(), true;
    return Number(at);
  }

  // -? digits (. digits)? ([eE] [+-]? digits)?
  bool Number(std::size_t& at) {
    // Needs at least one digit, so "-", "1." and "2e+" all fail.
    const auto digits = [&] {
      const std::size_t start = at;
      while (at < t_.size() && t_[at] >= '0' && t_[at] <= '9') ++at;
      return at > start;
    };
    if (at < t_.size() && t_[at] == '-') ++at;
    if (!digits()) return false;
    if (at < t_.size() && t_[at] == '.' && (++at, !digits())) return false;
    if (at < t_.size() && (t_[at] == 'e' || t_[at] == 'E')) {
      ++at;
      if (at < t_.size() && (t_[at] == '+' || t_[at] == '-')) ++at;
      if (!digits()) return false;
    }
    return true;
  }

  // Also reads object keys. Escapes are stepped over, so an escaped quote does not end the string;
  // a raw byte below 0x20 or a missing closing quote fails.
  bool String(std::size_t& at) {
    if (at >= t_.size() || t_[at] != '"') return false;
    for (++at; at < t_.size(); ++at) {
      const auto c = static_cast<unsigned char>(t_[at]);
      if (c == '"') return ++at, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at >= t_.size()) return false;
        if (t_[at] == 'u') {
          if (at + 4 >= t_.size()) return false;
          at += 4;
        } else if (std::string_view("\"\\/bfnrt").find(t_[at]) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }

  std::string_view t_;
};

// The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes, and the two after it
// must have the form 10xxxxxx. A stray continuation byte gives length 0, and 0xC0 and 0xC1 are
// refused because they would spell ASCII in two bytes.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// An output that cannot be opened gives an empty list, which the caller's check on the full show
// then reports. The result is committed before it is read back.
std::vector<std::string> Show(const std::string& input, bool summaryOnly) {
  const std::string out = Folder() + (summaryOnly ? "/summary.jsonl" : "/show.jsonl");
  trelkin::gpx::Output output;
  if (!output.OpenFile(out)) return {};
  trelkin::gpx::ShowCounts counts;
  std::string error;
  FUZZ_CHECK(trelkin::gpx::ShowBackups({{input, "in"}}, summaryOnly, output, counts, error));
  FUZZ_CHECK(output.Commit());
  const std::string text = ReadFile(out);
  FUZZ_CHECK(text.empty() || text.back() == '\n');
  FUZZ_CHECK(ValidUtf8(text));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // The check for a final newline above guarantees that a line end is found here.
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    FUZZ_CHECK(line.rfind("{\"type\":\"", 0) == 0);
    FUZZ_CHECK(Json(line).Object());
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = Folder() + "/input.wpt";
  WriteFile(input, std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> full = Show(input, false);
  FUZZ_CHECK(!full.empty());
  std::vector<std::string> expected;
  for (const std::string& line : full) {
    // An error record counts only as the sole line of the full show; one among other records is
    // not expected from the summary scan.
    const bool fileLevel = line.rfind("{\"type\":\"file\"", 0) == 0 || line.rfind("{\"type\":\"summary\"", 0) == 0 ||
                           (line.rfind("{\"type\":\"error\"", 0) == 0 && full.size() == 1);
    if (fileLevel) expected.push_back(line);
  }
  FUZZ_CHECK(Show(input, true) == expected);
  return 0;
}
