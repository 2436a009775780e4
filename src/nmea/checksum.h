// Sentence text form: "$" address and fields "*" two hex digits, CR LF on the
// line. The checksum is the XOR of the characters between "$" and "*".
// Pure functions; no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelkin {

std::string HexByte(uint8_t value);
bool HexToByte(std::string_view digits, uint8_t& value);
uint8_t NmeaChecksum(std::string_view sentence);
bool ChecksumValid(std::string_view sentence);
// Position (from 1) of the n-th delimiter ("," "*" or the last character), 0 if none.
uint8_t FieldEnd(std::string_view sentence, uint8_t n);

// text + the two digits of the sum of everything between its first
// character and its final "*", for a text that ends in "*": the result is
// always valid for ChecksumValid.
std::string WithChecksum(std::string_view textEndingInStar);

}  // namespace trelkin
