/*
 * Fills the port's section and the line settings from the line database. The chosen port's
 * defaults go in first, then each key that is present overwrites its own part, so an absent key
 * leaves the earlier value standing. Unusable values go to Fail with the code of their key, while
 * odd but usable ones only draw a warning. The port number must be settled beforehand, since it
 * selects the section read.
 */
#include "app/portsettings.h"

#include <cstdint>
#include <string>

#include "base/console.h"
#include "base/numbers.h"
#include "base/runsettings.h"
#include "linedb/linedb.h"
#include "platform/serial_port.h"

namespace trelkin {

namespace {

// One row holds what IRQ= sets in one go: IRQ=4 gives vector 0x0C and the masks 0xEF and 0xFF.
struct IrqLine {
  int64_t irq;
  uint8_t vect;
  uint16_t mask1;
  uint16_t mask2;
};

// The master mask stays 0xFF for the slave's lines: the cascade line is
// not unmasked.
constexpr IrqLine kIrqLines[] = {
    {3, 0x0B, 0xF7, 0xFF},  {4, 0x0C, 0xEF, 0xFF},  {7, 0x0F, 0x7F, 0xFF},  {10, 0x72, 0xFF, 0xFB},
    {11, 0x73, 0xFF, 0xF7}, {12, 0x74, 0xFF, 0xEF}, {15, 0x77, 0xFF, 0x7F},
};


template <typename T, std::size_t N>
bool OneOf(T value, const T (&list)[N]) {
  for (const T& item : list)
    if (item == value) return true;
  return false;
}

// The low bits of a number as the design's fields take them (a negative
// number wraps, as its two's complement would).
uint16_t Low16(int64_t value) { return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF); }
uint8_t Low8(int64_t value) { return static_cast<uint8_t>(static_cast<uint64_t>(value) & 0xFF); }

}  // namespace

void ApplyPortSettings(const LineDatabase& db, RunSettings& s) {
  // Ports count from 0, so COM1 is 0. A number past the last port falls back to 0 here, while
  // s.Port keeps its value.
  const uint8_t port = s.Port < kPortCount ? s.Port : 0;
  PortSection& entry = s.PortEntry;
  entry = DefaultPortSection(port);
  entry.Device = DefaultSerialDevice(port);
  const std::string section = PortName(port);
  std::string value;
  int64_t number = 0;

  auto key = [&](const char* name) { return db.Get(section, name, value); };

  if (key("IRQ")) {
    // Zero is no line in the table, so unreadable text ends in the same failure as an unlisted
    // number.
    if (!ParseInteger(value, number)) number = 0;
    const IrqLine* line = nullptr;
    for (const IrqLine& l : kIrqLines)
      if (l.irq == number) line = &l;
    if (line == nullptr) {
      Fail(ExitCode::PortIrq, {section});
      return;
    }
    entry.InterruptVector = line->vect;
    entry.InterruptMask1 = line->mask1;
    entry.InterruptMask2 = line->mask2;
  }

  // Read after IRQ, so an explicit vector or mask replaces just that part of the row: IRQ=4 with
  // INTVect=11 ends with vector 0x0B and still has mask 0xEF.
  if (key("INTVect")) {
    if (!ParseInteger(value, number))
      Fail(ExitCode::PortVector, {section});
    entry.InterruptVector = Low8(number);
    static constexpr uint8_t kUsual[] = {0x0A, 0x0B, 0x0C, 0x0F, 0x72, 0x73, 0x74, 0x77};
    if (!OneOf(entry.InterruptVector, kUsual)) Warn("INTVect setting for " + section + " very dubious. Be careful!");
  }

  if (key("INTMask1")) {
    if (!ParseInteger(value, number))
      Fail(ExitCode::PortMask1, {section});
    entry.InterruptMask1 = Low16(number);
    static constexpr uint8_t kUsual[] = {0x7F, 0xEF, 0xF7, 0xFF};
    if (!OneOf(Low8(number), kUsual)) Warn("INTMask1 setting for " + section + " very dubious. Be careful!");
  }

  if (key("INTMask2")) {
    if (!ParseInteger(value, number))
      Fail(ExitCode::PortMask2, {section});
    entry.InterruptMask2 = Low16(number);
    static constexpr uint8_t kUsual[] = {0x7F, 0xEF, 0xF7, 0xFB, 0xFF};
    if (!OneOf(Low8(number), kUsual)) Warn("INTMask2 setting for " + section + " very dubious. Be careful!");
  }

  if (key("BaseAdr")) {
    if (!ParseInteger(value, number))
      Fail(ExitCode::PortBaseAddress, {section});
    entry.BaseAddress = Low16(number);
    if (port <= 1) Warn("BaseAdr specified for DOS-COM Port. Can usually be obtained from DOS.");
  }

  // The tty that stands for the port; its case is kept, a path is not a name.
  if (key("Device")) {
    if (value.empty()) {
      Warn("INI-Entry 'Device' for " + section + " is empty. Using " + entry.Device + ".");
    } else {
      entry.Device = value;
    }
  }

  if (key("Speed")) {
    bool known = false;
    for (const uint32_t rate : kBaudRates) {
      // Compared as text, so 09600 does not match 9600.
      if (value == std::to_string(rate)) {
        s.Line.baud = rate;
        known = true;
      }
    }
    if (!known) Fail(ExitCode::PortSpeed, {section});
  }

  if (key("Parity")) {
    UpperCase(value);
    bool known = false;
    for (std::size_t i = 0; i < kParityNames.size(); ++i) {
      if (value == kParityNames[i]) {
        // The index becomes the enum value, so kParityNames must keep the order of Parity.
        s.Line.parity = static_cast<Parity>(i);
        known = true;
      }
    }
    if (!known) Fail(ExitCode::PortParity, {section});
  }

  if (key("Databits")) {
    // The range is tested before the cast to eight bits, where 264 would wrap to 8 and pass.
    if (!ParseInteger(value, number) || number < 5 || number > 8)
      Fail(ExitCode::PortDataBits, {section});
    s.Line.dataBits = static_cast<uint8_t>(number);
  }

  if (key("Stopbits")) {
    if (!ParseInteger(value, number) || number < 1 || number > 2)
      Fail(ExitCode::PortStopBits, {section});
    s.Line.stopBits = static_cast<uint8_t>(number);
  }

  // Judges the final values, whichever key set them. IRQ=10 alone gives 0xFF and 0xFB and stays
  // quiet; adding INTMask1=239 makes the first 0xEF and draws the warning.
  if (entry.InterruptMask2 != 0xFF && entry.InterruptMask1 != 0xFF)
    Warn("If INTMask2 is <>$FF, INTMask1 should be $FF. Be careful!");
}

}  // namespace trelkin
