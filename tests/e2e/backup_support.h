// Shared pieces of the backup, restore and round-trip end-to-end tests: the
// file format's fixed texts, the fates of a backup file, and small text
// helpers. The tests run on testing_support::E2eRig.
#pragma once

#include <time.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2erig.h"

namespace backup_test {

using testing_support::Count;
using testing_support::E2eRig;
using testing_support::RunResult;
using testing_support::StartsWith;

inline const std::string kSample = TRELKIN_SOURCE_DIR "/sim/data/sample.wpt";
inline const std::string kSquare = "\xE2\x96\xA0";  // U+25A0
inline const std::string kUnitLine = "; GPS Unit: SIM 315[15] 2.30.";

inline std::string Header(const std::string& list, const std::string& date) {
  return "; " + list + " backup created by Trelkin 1.00\xC3\x9F on " + date;
}

// Today's date as the backup header writes it, e.g. "Mon, 06.03.2000".
inline std::string Today() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char text[32];
  snprintf(text, sizeof text, "%s, %02d.%02d.%04d", kDays[local.tm_wday], local.tm_mday, local.tm_mon + 1,
           local.tm_year + 1900);
  return text;
}

// The date at the end of a file's first line (a header line).
inline std::string DateOfFirstHeader(const std::string& file) {
  const std::string first = file.substr(0, file.find("\r\n"));
  const std::size_t on = first.rfind(" on ");
  return on == std::string::npos ? std::string() : first.substr(on + 4);
}

// Lines of a text; each must end with CR LF (a stray LF-only line or a
// missing final line end makes the result end with a marker line).
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF>" + text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Lines of a file (CR LF or LF) that begin with prefix.
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWith(line, prefix)) out.push_back(line);
  }
  return out;
}

inline std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (StartsWith(l, prefix)) out.push_back(l);
  return out;
}

// What the host sent the unit, without the commands and the handshake replies.
inline std::vector<std::string> Uploaded(const std::vector<std::string>& received) {
  std::vector<std::string> out;
  for (const auto& l : received)
    if (!StartsWith(l, "$PMGNCMD,") && !StartsWith(l, "$PMGNCSM,")) out.push_back(l);
  return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The three ways a backup meets its file: a fresh one, an existing one
// appended to (-yes answers Append) and an existing one overwritten (the key
// o answers the question).
struct FileFate {
  const char* how;
  bool oldFile;
  std::vector<std::string> extra;
  std::string keys;
};

inline const std::vector<FileFate>& FileFates() {
  static const std::vector<FileFate> fates = {
      {"fresh", false, {}, ""},
      {"append", true, {"-yes"}, ""},
      {"overwrite", true, {}, "o"},
  };
  return fates;
}

// Names the program and the unit put into a rig's folder themselves.
inline std::set<std::string> BenchFiles(std::set<std::string> extra = {}) {
  extra.insert({"trelkin", "trelkin.ini", "gps", "sim-transcript.txt"});
  return extra;
}

}  // namespace backup_test
