#include "linedb/linedb.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/console.h"
#include "driver/exithooks.h"
#include "driver/textfile.h"

namespace trelkin {
namespace {

// One stored line: a length byte and up to 90 characters.
struct LineSlot {
  uint8_t length;
  char text[kDBLineLength];
};

constexpr std::size_t kSectionLength = 40;

int32_t gMaxLines = 0;
bool gSkipComments = false;
bool gReady = false;
int32_t gCapacity = 0;  // MaxLines as it was when the store was allocated
int32_t gLastLine = -1;
std::string gError;
LineSlot* gBlocks[kDBMaxBlocks] = {};

[[noreturn]] void InternalError(std::string_view text) {
  ConsoleLine(text);
  Terminate(255);
}

void FreeBlocks() {
  for (LineSlot*& block : gBlocks) {
    std::free(block);
    block = nullptr;
  }
}

// The slot of line index, after checking that the store exists and that the
// index lies inside it.
LineSlot& Slot(int32_t index) {
  if (!gReady) InternalError("INTERNAL Error: DataBase Initialisation Procedure has not been called!");
  if (index < 0 || index >= gCapacity) InternalError("INTERNAL Error: DataBase Call with Pointer out of range!");
  return gBlocks[index / kDBBlockLines][index % kDBBlockLines];
}

void StoreLine(int32_t index, std::string_view text) {
  LineSlot& slot = Slot(index);
  slot.length = static_cast<uint8_t>(text.size());
  std::memcpy(slot.text, text.data(), text.size());
}

std::string LineAt(int32_t index) {
  const LineSlot& slot = Slot(index);
  return std::string(slot.text, slot.length);
}

std::string UpperCopy(std::string text) {
  DBUpper(text);
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void TrimTrailingBlanks(std::string& text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
}

bool Continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length of the well-formed UTF-8 sequence of more than one byte that starts
// at pos, or 0 when the bytes there form none.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t pos) {
  const auto at = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const unsigned lead = at(0);
  if (lead >= 0xC2 && lead <= 0xDF) return Continuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return at(1) >= low && at(1) <= high && Continuation(at(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

// The line index of key in section, or -1.
int32_t DBFind(const std::string& section, const std::string& key) {
  const std::string header = ("[" + UpperCopy(section) + "]").substr(0, kSectionLength);
  const std::string keyText = (UpperCopy(key) + "=").substr(0, kSectionLength);
  int32_t index = 0;
  while (index <= gLastLine && !StartsWith(UpperCopy(LineAt(index)), header)) ++index;
  if (index > gLastLine) return -1;
  for (++index; index <= gLastLine; ++index) {
    const std::string line = UpperCopy(LineAt(index));
    // The next header ends the section first, so a key that begins with
    // "[" is never found.
    if (StartsWith(line, "[")) return -1;
    if (StartsWith(line, keyText)) return index;
  }
  return -1;
}

}  // namespace

int32_t MaxLines() { return gMaxLines; }
void SetMaxLines(int32_t lines) { gMaxLines = lines; }
bool DBSkipComments() { return gSkipComments; }
void SetDBSkipComments(bool on) { gSkipComments = on; }
const std::string& DBError() { return gError; }

bool DBInit() {
  if (gMaxLines < 1) InternalError("INTERNAL Error: DataBase INIT without proper MaxLines setting!");
  FreeBlocks();
  gReady = false;
  gCapacity = 0;
  gLastLine = -1;
  // Counted before any block is taken, and without overflow for a
  // capacity near the largest 32-bit number.
  if (gMaxLines > kDBMaxBlocks * kDBBlockLines) return false;
  const int32_t blocks = (gMaxLines + kDBBlockLines - 1) / kDBBlockLines;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t slots = b + 1 < blocks ? kDBBlockLines : gMaxLines - b * kDBBlockLines;
    // malloc rather than new: a block that cannot be had is DBInit's false
    // result (the callers' codes 51 and 52), not the run-time failure that
    // the program's new-handler raises.
    gBlocks[b] = static_cast<LineSlot*>(std::malloc(static_cast<std::size_t>(slots) * sizeof(LineSlot)));
    if (gBlocks[b] == nullptr) {
      FreeBlocks();
      return false;
    }
  }
  gCapacity = gMaxLines;
  gReady = true;
  return true;
}

bool DBLoad(const std::string& fileName, const std::string& section) {
  // The name is used whole: a POSIX path may well be longer than the
  // 79 characters of a DOS one, and a shortened path names another file.
  const std::string& name = fileName;
  std::string wanted = section.substr(0, kSectionLength);
  DBUpper(wanted);
  const bool filtered = !wanted.empty();
  const std::string header = "[" + wanted + "]";

  gLastLine = -1;

  TextReader reader;
  if (!reader.Open(name)) {
    gError = "Could not open file " + name + ".";
    return false;
  }
  if (reader.Empty()) {
    reader.Close();
    gError = "File " + name + " is empty.";
    return false;
  }

  bool inside = false;
  bool found = false;
  int32_t stored = 0;
  long lineNumber = 0;
  std::string line;
  for (;;) {
    const LineStatus status = reader.ReadLine(line, kDBLineLength);
    if (status == LineStatus::End) break;
    ++lineNumber;
    // The 90-character bound holds before trailing blanks are removed.
    if (status != LineStatus::Ok) {
      reader.Close();
      gError = "Error reading " + name + ", Line " + std::to_string(lineNumber) + ".";
      return false;
    }
    TrimTrailingBlanks(line);
    if (gSkipComments) {
      if (line.empty() || line[0] == ';') continue;
      if (filtered) {
        const std::string upper = UpperCopy(line);
        if (upper == header) {
          inside = true;
          found = true;
        } else if (inside && StartsWith(upper, "[")) {
          inside = false;
        }
        if (!inside) continue;
      }
    }
    if (stored >= gCapacity && gReady) {
      reader.Close();
      gError = "Too many lines in " + name + ".";
      return false;
    }
    StoreLine(stored, line);
    ++stored;
  }

  if (!reader.Close()) {
    gError = "Could not close " + name + ".";
    return false;
  }
  if (filtered && !found) {
    gError = "Section " + wanted + " not found in " + name + ".";
    return false;
  }
  gLastLine = stored - 1;
  gError.clear();
  return true;
}

bool DBGet(const std::string& section, const std::string& key, std::string& value) {
  const std::string cutSection = section.substr(0, kSectionLength);
  const std::string cutKey = key.substr(0, kSectionLength);
  const int32_t index = DBFind(cutSection, cutKey);
  if (index < 0) return false;
  const std::string line = LineAt(index);
  // A key cut to 40 characters matches on its first 40 only, so the line
  // may end before the value's start.
  const std::size_t start = cutKey.size() + 1;
  value = start < line.size() ? line.substr(start, kDBLineLength) : std::string();
  return true;
}

void DBUpper(std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 'a' && c <= 'z') {
      text[pos] = static_cast<char>(c - 'a' + 'A');
      ++pos;
      continue;
    }
    if (c < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 2 && c == 0xC3) {
      // UTF-8 ä ö ü (C3 A4, C3 B6, C3 BC) become Ä Ö Ü (C3 84, C3 96, C3 9C).
      const unsigned char second = static_cast<unsigned char>(text[pos + 1]);
      if (second == 0xA4 || second == 0xB6 || second == 0xBC) text[pos + 1] = static_cast<char>(second - 0x20);
    }
    if (length > 0) {
      pos += length;
      continue;
    }
    // A byte outside any UTF-8 sequence is a code page 437 character.
    switch (c) {
      case 0x84: text[pos] = static_cast<char>(0x8E); break;  // ä
      case 0x94: text[pos] = static_cast<char>(0x99); break;  // ö
      case 0x81: text[pos] = static_cast<char>(0x9A); break;  // ü
      default: break;
    }
    ++pos;
  }
}

int32_t DBLineCount() { return gLastLine + 1; }

void DBReset() {
  FreeBlocks();
  gMaxLines = 0;
  gSkipComments = false;
  gReady = false;
  gCapacity = 0;
  gLastLine = -1;
  gError.clear();
}

}  // namespace trelkin
