// Typed settings of a serial line: the rate, parity, data and stop bits the
// settings file names and the serial port applies.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelkin {

// Bits per second the line can run at; the settings file names them as
// these numbers.
inline constexpr std::array<uint32_t, 12> kBaudRates = {110,  150,  300,   600,   1200,  2400,
                                                        4800, 9600, 19200, 38400, 57600, 115200};

// In the order the settings file and the diagnostics list them.
enum class Parity : uint8_t { Space, Odd, Mark, Even, None };
inline constexpr std::array<std::string_view, 5> kParityNames = {"SPACE", "ODD", "MARK", "EVEN", "NONE"};

struct LineSettings {
  uint32_t baud = 4800;  // one of kBaudRates
  Parity parity = Parity::None;
  uint8_t dataBits = 8;  // 5..8
  uint8_t stopBits = 1;  // 1..2

  bool operator==(const LineSettings&) const = default;
};

// "4800 bps, parity NONE, 8 data bits, 1 stop bit"
std::string LineSettingsText(const LineSettings& settings);
// Time one character takes on the line: start, data, parity and stop bits.
std::chrono::nanoseconds CharacterTime(const LineSettings& settings);

}  // namespace trelkin
