#include "nmea/checksum.h"
// Placeholder bodies; the real routines are being written.
namespace trelkin {
std::string HexByte(uint8_t) { return "00"; }
bool HexToByte(std::string_view, uint8_t&) { return false; }
uint8_t NmeaChecksum(std::string_view) { return 0; }
bool ChecksumValid(std::string_view) { return false; }
uint8_t FieldEnd(std::string_view, uint8_t) { return 0; }
std::string WithChecksum(std::string_view text) { return std::string(text); }
}  // namespace trelkin
