/*
 * Turns serial line settings into a readable text and into the time one character occupies the
 * line.
 */
#include "base/line_settings.h"

namespace trelkin {

std::string LineSettingsText(const LineSettings& settings) {
  const auto parity = static_cast<std::size_t>(settings.parity);
  return std::to_string(settings.baud) + " bps, parity " +
         std::string(parity < kParityNames.size() ? kParityNames[parity] : "?") + ", " +
         std::to_string(settings.dataBits) + " data bits, " + std::to_string(settings.stopBits) + " stop bit" +
         (settings.stopBits == 1 ? "" : "s");
}

std::chrono::nanoseconds CharacterTime(const LineSettings& settings) {
  // Start bit, data bits, parity bit, stop bits.
  const int bits = 1 + settings.dataBits + (settings.parity == Parity::None ? 0 : 1) + settings.stopBits;
  // A rate of 0 counts as 1, which keeps the division defined.
  const double baud = settings.baud > 0 ? settings.baud : 1;
  // At 4800 bps with 8 data bits, no parity and 1 stop bit, 10 bits give 2083333 ns, the fraction
  // cut off.
  return std::chrono::nanoseconds(static_cast<int64_t>(1e9 * bits / baud));
}

}  // namespace trelkin
