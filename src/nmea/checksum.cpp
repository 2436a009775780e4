#include "nmea/checksum.h"

namespace trelkin {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Value of one hexadecimal digit in either case, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string HexByte(uint8_t value) {
  std::string text(2, '0');
  text[0] = kDigits[value >> 4];
  text[1] = kDigits[value & 0x0F];
  return text;
}

bool HexToByte(std::string_view digits, uint8_t& value) {
  if (digits.size() != 2) return false;
  const int high = HexValue(digits[0]);
  const int low = HexValue(digits[1]);
  if (high < 0 || low < 0) {
    value = 0;
    return false;
  }
  value = static_cast<uint8_t>(high * 16 + low);
  return true;
}

uint8_t NmeaChecksum(std::string_view sentence) {
  // Only the third-last character decides whether the text carries checksum
  // digits; an earlier "*" is ordinary data.
  std::string_view body = sentence;
  if (body.size() > 4 && body[body.size() - 3] == '*') body.remove_suffix(2);
  // The working copy always ends in "*", which is never part of the sum.
  if (!body.empty() && body.back() == '*') body.remove_suffix(1);
  // The first character (normally "$") is never part of the sum either.
  uint8_t sum = 0;
  for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
  return sum;
}

bool ChecksumValid(std::string_view sentence) {
  if (sentence.size() <= 4) return false;
  uint8_t given = 0;
  if (!HexToByte(sentence.substr(sentence.size() - 2), given)) return false;
  return NmeaChecksum(sentence) == given;
}

uint8_t FieldEnd(std::string_view sentence, uint8_t n) {
  if (n == 0) return 0;
  // Sentences are bounded to 255 characters, so every position fits a byte.
  const std::size_t length = sentence.size() < 255 ? sentence.size() : 255;
  unsigned count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = sentence[i];
    if (c == ',' || c == '*' || i + 1 == length) {
      ++count;
      if (count == n) return static_cast<uint8_t>(i + 1);
    }
  }
  return 0;
}

std::string WithChecksum(std::string_view textEndingInStar) {
  // Every character after the first and before the final "*" is summed, as
  // the receiving side does: NmeaChecksum would take a "*" followed by one
  // character at the end ("...,x*1*") for old digits and leave them out.
  std::string_view body = textEndingInStar;
  if (!body.empty() && body.back() == '*') body.remove_suffix(1);
  uint8_t sum = 0;
  for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
  std::string text(textEndingInStar);
  text += HexByte(sum);
  return text;
}

}  // namespace trelkin
