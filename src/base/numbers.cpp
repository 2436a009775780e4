#include "base/numbers.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace trelkin {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Skips leading blanks and one sign; returns the position after them.
std::size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  return pos;
}

}  // namespace

bool ParseInteger(std::string_view text, int64_t& value) {
  bool negative = false;
  std::size_t pos = SkipBlanksAndSign(text, negative);
  unsigned base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  }
  if (pos >= text.size()) return false;
  // The magnitude may reach 2^31 for a negative value; anything beyond is out
  // of range whatever follows, so accumulation stops growing there.
  constexpr uint64_t kLimit = uint64_t{1} << 31;
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = base == 16 ? HexValue(text[pos]) : (IsDigit(text[pos]) ? text[pos] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    if (magnitude > kLimit) return false;
  }
  if (!negative && magnitude == kLimit) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool ParseReal(std::string_view text, double& value) {
  bool negative = false;
  const std::size_t start = SkipBlanksAndSign(text, negative);
  // Check the whole form before converting: digits, an optional fraction,
  // an optional exponent, nothing else (no hexadecimal, infinity or NaN).
  std::size_t pos = start;
  std::size_t mantissaDigits = 0;
  while (pos < text.size() && IsDigit(text[pos])) ++pos, ++mantissaDigits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponentDigits = 0;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (pos != text.size()) return false;

  double magnitude = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(first, last, magnitude);
  if (result.ec != std::errc() || result.ptr != last) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace trelkin
