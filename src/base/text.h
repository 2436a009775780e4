// Text helpers shared by every layer.
//
// How this works: plain functions on std::string. Upper-casing follows the
// one rule the settings file, the description database and the command
// line share: ASCII a-z, and the German umlauts in UTF-8 or in code page
// 437; every other byte stays. Name comparisons of files use ASCII only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelkin {

void UpperCase(std::string& text);
std::string Upper(std::string text);
char AsciiUpper(char c);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// Length of the well-formed UTF-8 sequence of more than one byte that
// starts at pos (2 to 4), or 0 when the bytes there form none: overlong
// forms, surrogates and code points past U+10FFFF form none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);
// Whether the whole text is well-formed UTF-8.
bool ValidUtf8(std::string_view text);

// value right-aligned in a field of width characters (wider if need be).
std::string RightAligned(int64_t value, int width);

// Cuts a text to at most n characters.
inline std::string Bounded(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

}  // namespace trelkin
