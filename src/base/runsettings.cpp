#include "base/runsettings.h"

namespace trelkin {

namespace {

// COM1..COM4 at their usual addresses; COM5 and COM6 share COM1's and
// COM2's. On a tty the address only says that the port exists.
constexpr uint16_t kDefaultBase[kPortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8, 0x2F8};
constexpr uint8_t kDefaultVector[kPortCount] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0C, 0x0B};
constexpr uint16_t kDefaultMask1[kPortCount] = {0xEF, 0xF7, 0xEF, 0xF7, 0xEF, 0xF7};

}  // namespace

PortSection DefaultPortSection(uint8_t port) {
  const uint8_t i = port < kPortCount ? port : 0;
  PortSection section;
  section.BaseAddress = kDefaultBase[i];
  section.InterruptVector = kDefaultVector[i];
  section.InterruptMask1 = kDefaultMask1[i];
  section.InterruptMask2 = 0xFF;
  return section;
}

std::string PortName(uint8_t port) { return "COM" + std::to_string(port + 1); }


}  // namespace trelkin
