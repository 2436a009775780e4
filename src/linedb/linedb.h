// The line database: a bounded in-memory store of one section-and-key text
// file at a time (the settings file, then perhaps the description database).
//
// Capacity MaxLines is fixed by Init: lines of at most 90 characters held
// in blocks of 720 slots, at most 10 blocks (7,200 lines). Load replaces
// the whole content, optionally keeping one section only; Get looks a key
// up in a section, comparing in upper case (base/text.h). Loads never end the
// program; they report through Error.
//
// A load may name one key whose lines are allowed past the 90 characters in
// some sections (LongValueRule: a settings file's device paths). Such a
// line still takes a slot, which marks it; its text is kept beside the
// blocks. Every other line keeps the 90-character bound.
//
// A run owns one LineDatabase (app/run.cpp) and passes it to whoever loads
// or reads it: the settings loader, the port section, the description
// lookup of a restore. Tests make their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelkin {

inline constexpr int kDBLineLength = 90;
inline constexpr int kDBBlockLines = 720;
inline constexpr int kDBMaxBlocks = 10;

// Lines "KEY=value" of key (any case) inside one of sections (a header
// that begins "[NAME]", as Get finds sections) may be longer than
// kDBLineLength, with a value of up to maxValueLength characters.
struct LongValueRule {
  std::string key;
  std::vector<std::string> sections;
  std::size_t maxValueLength = 0;
};

class LineDatabase {
 public:
  LineDatabase() = default;
  ~LineDatabase();
  LineDatabase(const LineDatabase&) = delete;
  LineDatabase& operator=(const LineDatabase&) = delete;

  int32_t MaxLines() const { return maxLines_; }
  void SetMaxLines(int32_t lines) { maxLines_ = lines; }
  bool SkipComments() const { return skipComments_; }
  void SetSkipComments(bool on) { skipComments_ = on; }
  const std::string& Error() const { return error_; }

  bool Init();
  bool Load(const std::string& fileName, const std::string& section, const LongValueRule* longValues = nullptr);
  bool Get(const std::string& section, const std::string& key, std::string& value) const;

  // Lines stored by the last load (tests and diagnostics).
  int32_t LineCount() const { return lastLine_ + 1; }

 private:
  struct LineSlot;

  void FreeBlocks();
  LineSlot& Slot(int32_t index) const;
  void StoreLine(int32_t index, std::string_view text);
  std::string LineAt(int32_t index) const;
  int32_t Find(const std::string& section, const std::string& key) const;

  int32_t maxLines_ = 0;
  bool skipComments_ = false;
  bool ready_ = false;
  int32_t capacity_ = 0;  // MaxLines as it was when the store was allocated
  int32_t lastLine_ = -1;
  std::string error_;
  LineSlot* blocks_[kDBMaxBlocks] = {};
  std::unordered_map<int32_t, std::string> longLines_;  // by line index
};

}  // namespace trelkin
