// The line database: a bounded in-memory store of one section-and-key text
// file at a time (the settings file, then perhaps the description database).
//
// Capacity MaxLines is fixed by DBInit: lines of at most 90 characters held
// in blocks of 720 slots, at most 10 blocks (7,200 lines). DBLoad replaces
// the whole content, optionally keeping one section only; DBGet looks a key
// up in a section, comparing in upper case (base/text.h). Loads never end the
// program; they report through DBError.
#pragma once

#include <cstdint>
#include <string>

namespace trelkin {

inline constexpr int kDBLineLength = 90;
inline constexpr int kDBBlockLines = 720;
inline constexpr int kDBMaxBlocks = 10;

int32_t MaxLines();
void SetMaxLines(int32_t lines);
bool DBSkipComments();
void SetDBSkipComments(bool on);
const std::string& DBError();

bool DBInit();
bool DBLoad(const std::string& fileName, const std::string& section);
bool DBGet(const std::string& section, const std::string& key, std::string& value);

// Lines stored by the last load (tests and diagnostics).
int32_t DBLineCount();
// Frees the store and clears all state (tests).
void DBReset();

}  // namespace trelkin
