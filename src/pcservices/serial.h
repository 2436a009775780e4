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
//
// The receiver thread takes what the device has in reads of up to 4 KiB,
// stores each read into the ring at once and wakes a WaitForEvent only for
// what the waiting side asked for with ComWakeFor: any byte (the default),
// or only what can end a sentence or start one (a "\n" or a "$"), a ring
// half full, or the device vanishing. Where nothing waits on the reply
// time, it also pauses between reads so that a line that delivers a few
// bytes at a time costs a wake-up per pause, not per delivery. ComPut hands a whole text to the
// device in one write where the device takes it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// Writes the bytes in order, as few writes as the device allows. The wait
// for a full output queue is bounded as for one byte, counted afresh
// whenever the device takes some: only a device that takes nothing at all
// for that long makes it time out. SendTimedOut tells the outcome of the
// last ComPutChar or ComPut.
void ComPut(std::string_view bytes);
bool SendTimedOut();
bool ComCharReady();
uint8_t ComGetChar();
uint8_t ComPeekChar();

// What received bytes wake a WaitForEvent for.
enum class RxWake : uint8_t {
  AnyByte,       // every byte that arrives
  SentenceMark,  // a "\n" or a "$", the ring half full, or the end of reception
  // The same, but the receiver thread lets bytes gather in the device for a
  // few milliseconds between reads (never past notAfter): for a waiter
  // whose answer nobody is timing, such as a sentence that draws no reply.
  SentenceMarkBatched,
};
void ComWakeFor(RxWake wake, std::optional<std::chrono::steady_clock::time_point> notAfter = std::nullopt);

bool ComIsOpen();
// The device went away (hang-up, unplugged): no more bytes will arrive.
bool ComReceptionEnded();

}  // namespace trelkin
