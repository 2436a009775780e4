// Serial port driver on POSIX tty devices.
//
// PortTable holds COM1..COM6 (index 0..5). On a tty only BaseAdr matters
// (0 = port absent); IRQ vector and masks are kept as configured. Device is
// the tty path (default /dev/ttyS0..5, or the [COMn] Device= key).
// ComOpen takes the device exclusively, sets raw mode with the indexed line
// settings, DTR/RTS on, and starts the receiver thread that fills the ring.
// A device that cannot be opened gives one ERROR line and the driver stays
// closed, as for a port without base address. ComClose is idempotent and is
// an exit clean-up: DTR/RTS off, original settings back, device closed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trelkin {

struct PortEntry {
  uint16_t BaseAdr = 0;
  uint8_t INTVect = 0;
  uint16_t INTMask1 = 0xFF;
  uint16_t INTMask2 = 0xFF;
  std::string Device;
};

std::array<PortEntry, 6>& PortTable();

inline constexpr std::array<uint32_t, 12> kSpeedTable = {
    110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

void ComInit();
void ComOpen(uint8_t port, uint8_t speed, uint8_t parity, uint8_t databits, uint8_t stopbits);
void ComClose();
void ComPutChar(uint8_t byte);
bool SendTimedOut();
bool ComCharReady();
uint8_t ComGetChar();
uint8_t ComPeekChar();

bool ComIsOpen();
// The device went away (hang-up, unplugged): no more bytes will arrive.
bool ComReceptionEnded();

}  // namespace trelkin
