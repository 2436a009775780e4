#include "linedb/linedb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/console.h"
#include "base/exithooks.h"
#include "base/text.h"
#include "base/textfile.h"

namespace trelkin {

// One stored line: a length byte and up to 90 characters, or the length
// kLongLine for a line kept in longLines_.
struct LineDatabase::LineSlot {
  uint8_t length;
  char text[kDBLineLength];
};

namespace {

constexpr std::size_t kSectionLength = 40;
constexpr uint8_t kLongLine = 0xFF;
static_assert(kDBLineLength < kLongLine);

// Whether line (as read, before trailing blanks are trimmed) is one the
// rule lets grow past kDBLineLength, under the last header read.
bool LongValueAllowed(const LongValueRule& rule, const std::string& header, const std::string& line) {
  if (!Upper(line).starts_with(Upper(rule.key) + "=")) return false;
  for (const std::string& section : rule.sections)
    if (header.starts_with(("[" + Upper(section) + "]").substr(0, kSectionLength))) return true;
  return false;
}

[[noreturn]] void InternalError(std::string_view text) {
  ConsoleLine(text);
  Terminate(ExitCode::InternalError);
}

void TrimTrailingBlanks(std::string& text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

LineDatabase::~LineDatabase() { FreeBlocks(); }

void LineDatabase::FreeBlocks() {
  for (LineSlot*& block : blocks_) {
    std::free(block);
    block = nullptr;
  }
}

// The slot of line index, after checking that the store exists and that the
// index lies inside it.
LineDatabase::LineSlot& LineDatabase::Slot(int32_t index) const {
  if (!ready_) InternalError("INTERNAL Error: DataBase Initialisation Procedure has not been called!");
  if (index < 0 || index >= capacity_) InternalError("INTERNAL Error: DataBase Call with Pointer out of range!");
  return blocks_[index / kDBBlockLines][index % kDBBlockLines];
}

void LineDatabase::StoreLine(int32_t index, std::string_view text) {
  LineSlot& slot = Slot(index);
  if (text.size() > static_cast<std::size_t>(kDBLineLength)) {
    slot.length = kLongLine;
    longLines_[index] = std::string(text);
    return;
  }
  slot.length = static_cast<uint8_t>(text.size());
  std::memcpy(slot.text, text.data(), text.size());
}

std::string LineDatabase::LineAt(int32_t index) const {
  const LineSlot& slot = Slot(index);
  if (slot.length == kLongLine) return longLines_.at(index);
  return std::string(slot.text, slot.length);
}

// The line index of key in section, or -1.
int32_t LineDatabase::Find(const std::string& section, const std::string& key) const {
  const std::string header = ("[" + Upper(section) + "]").substr(0, kSectionLength);
  const std::string keyText = (Upper(key) + "=").substr(0, kSectionLength);
  int32_t index = 0;
  while (index <= lastLine_ && !Upper(LineAt(index)).starts_with(header)) ++index;
  if (index > lastLine_) return -1;
  for (++index; index <= lastLine_; ++index) {
    const std::string line = Upper(LineAt(index));
    // The next header ends the section first, so a key that begins with
    // "[" is never found.
    if (line.starts_with("[")) return -1;
    if (line.starts_with(keyText)) return index;
  }
  return -1;
}

bool LineDatabase::Init() {
  if (maxLines_ < 1) InternalError("INTERNAL Error: DataBase INIT without proper MaxLines setting!");
  FreeBlocks();
  ready_ = false;
  capacity_ = 0;
  lastLine_ = -1;
  // Counted before any block is taken, and without overflow for a
  // capacity near the largest 32-bit number.
  if (maxLines_ > kDBMaxBlocks * kDBBlockLines) return false;
  const int32_t blocks = (maxLines_ + kDBBlockLines - 1) / kDBBlockLines;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t slots = b + 1 < blocks ? kDBBlockLines : maxLines_ - b * kDBBlockLines;
    // malloc rather than new: a block that cannot be had is Init's false
    // result (the callers' codes 51 and 52), not the run-time failure that
    // the program's new-handler raises.
    blocks_[b] = static_cast<LineSlot*>(std::malloc(static_cast<std::size_t>(slots) * sizeof(LineSlot)));
    if (blocks_[b] == nullptr) {
      FreeBlocks();
      return false;
    }
  }
  capacity_ = maxLines_;
  ready_ = true;
  return true;
}

bool LineDatabase::Load(const std::string& fileName, const std::string& section,
                        const LongValueRule* longValues) {
  // The name is used whole: a POSIX path may well be longer than the
  // 79 characters of a DOS one, and a shortened path names another file.
  const std::string& name = fileName;
  std::string wanted = section.substr(0, kSectionLength);
  UpperCase(wanted);
  const bool filtered = !wanted.empty();
  const std::string header = "[" + wanted + "]";

  lastLine_ = -1;
  longLines_.clear();

  TextReader reader;
  if (!reader.Open(name)) {
    error_ = "Could not open file " + name + ".";
    return false;
  }
  if (reader.Empty()) {
    reader.Close();
    error_ = "File " + name + " is empty.";
    return false;
  }

  // Lines are read up to the longest line the rule allows, and every line
  // past 90 characters that the rule does not cover is refused.
  const std::size_t longBound = longValues != nullptr ? longValues->key.size() + 1 + longValues->maxValueLength : 0;
  const std::size_t bound = std::max(static_cast<std::size_t>(kDBLineLength), longBound);
  bool inside = false;
  bool found = false;
  int32_t stored = 0;
  long lineNumber = 0;
  std::string lastHeader;  // the last line that begins with "[", in upper case
  std::string line;
  for (;;) {
    const LineStatus status = reader.ReadLine(line, bound);
    if (status == LineStatus::End) break;
    ++lineNumber;
    // The bounds hold before trailing blanks are removed.
    const bool longLine = line.size() > static_cast<std::size_t>(kDBLineLength) || status == LineStatus::TooLong;
    const bool allowed = longLine && longValues != nullptr && LongValueAllowed(*longValues, lastHeader, line);
    if (status != LineStatus::Ok || (longLine && !allowed)) {
      reader.Close();
      error_ = "Error reading " + name + ", Line " + std::to_string(lineNumber);
      if (status == LineStatus::TooLong && allowed)
        error_ += ": a " + longValues->key + "= value may be at most " + std::to_string(longValues->maxValueLength) +
                  " characters long";
      error_ += ".";
      return false;
    }
    TrimTrailingBlanks(line);
    if (line.starts_with("[")) lastHeader = Upper(line);
    if (skipComments_) {
      if (line.empty() || line[0] == ';') continue;
      if (filtered) {
        const std::string upper = Upper(line);
        if (upper == header) {
          inside = true;
          found = true;
        } else if (inside && upper.starts_with("[")) {
          inside = false;
        }
        if (!inside) continue;
      }
    }
    if (stored >= capacity_ && ready_) {
      reader.Close();
      error_ = "Too many lines in " + name + ".";
      return false;
    }
    StoreLine(stored, line);
    ++stored;
  }

  if (!reader.Close()) {
    error_ = "Could not close " + name + ".";
    return false;
  }
  if (filtered && !found) {
    error_ = "Section " + wanted + " not found in " + name + ".";
    return false;
  }
  lastLine_ = stored - 1;
  error_.clear();
  return true;
}

bool LineDatabase::Get(const std::string& section, const std::string& key, std::string& value) const {
  const std::string cutSection = section.substr(0, kSectionLength);
  const std::string cutKey = key.substr(0, kSectionLength);
  const int32_t index = Find(cutSection, cutKey);
  if (index < 0) return false;
  const std::string line = LineAt(index);
  // A key cut to 40 characters matches on its first 40 only, so the line
  // may end before the value's start.
  const std::size_t start = cutKey.size() + 1;
  value = start < line.size() ? line.substr(start) : std::string();
  return true;
}


}  // namespace trelkin
