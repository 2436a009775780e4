/*
 * Upper-cases and compares text byte by byte, with no locale involved. Utf8SequenceLength is the
 * shared decoder: ValidUtf8 uses it to reject malformed text, UpperCase to tell UTF-8 umlauts from
 * single code page 437 bytes. Both handle ASCII themselves, because the decoder returns 0 for it.
 */
#include "base/text.h"

#include <cstdio>

namespace trelkin {

namespace {

bool Continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  // Reading past the end yields 0, which is no continuation byte, so a sequence cut off by the end
  // of the text fails like any malformed one.
  const auto at = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const unsigned lead = at(0);
  // Leads C0 and C1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) return Continuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return at(1) >= low && at(1) <= high && Continuation(at(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs a second byte from 90 up to rule out overlong forms; F4 stops at 8F, which is
    // U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void UpperCase(std::string& text) {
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
    // A whole sequence is stepped over so that its later bytes are not taken for code page 437. In
    // C3 84 the 84 stays as it is, while a lone 84 becomes 8E.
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

std::string Upper(std::string text) {
  UpperCase(text);
  return text;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Umlauts that differ in case compare as different, unlike after UpperCase.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The buffer holds 31 characters, enough for any 64-bit value (at most 20) and for widths up to
// 31. Value 42 with width 5 gives three spaces and 42.
std::string RightAligned(int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(value));
  return text;
}

}  // namespace trelkin
