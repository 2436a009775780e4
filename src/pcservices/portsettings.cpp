/*
 * Lays the configured values of one COM port over its port table entry and the run's serial
 * settings. A key that is absent changes nothing. IRQ comes first because it fills the vector and
 * both masks from a table, which INTVect, INTMask1 and INTMask2 may then override one by one.
 * Doubtful values are stored and reported with code 0, illegal ones are reported with a code of
 * their own. The last check looks at the masks left after all of this.
 */
#include "pcservices/portsettings.h"

#include <cstdint>
#include <string>

#include "driver/console.h"
#include "driver/numbers.h"
#include "driver/runsettings.h"
#include "linedb/linedb.h"
#include "pcservices/serial.h"

namespace trelkin {

namespace {

// Each row clears one mask bit, the line's own: IRQ 3 clears bit 3 of mask1 (0xF7), IRQ 10 clears
// bit 2 of mask2 (0xFB). Vectors count from 0x08 for lines below 8 and from 0x70 for the others,
// so IRQ 10 gives 0x72.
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

// The position is what gets stored in Speed: "9600" becomes 7. Reordering the texts changes the
// meaning of the setting.
constexpr const char* kSpeedTexts[12] = {"110",  "150",  "300",   "600",   "1200",  "2400",
                                         "4800", "9600", "19200", "38400", "57600", "115200"};
// Stored by position as well, "NONE" as 4. The texts must stay upper case, since the value is
// upper-cased before the comparison.
constexpr const char* kParityTexts[5] = {"SPACE", "ODD", "MARK", "EVEN", "NONE"};

// T is deduced from both arguments, so the value must have exactly the list's element type.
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

void ApplyPortSettings() {
  RunSettings& s = Settings();
  // A port number of 6 or more falls back to entry 0 and therefore to section COM1;
  // Settings().Port itself stays as it is.
  const uint8_t port = s.Port < 6 ? s.Port : 0;
  PortEntry& entry = PortTable()[port];
  const std::string section = "COM" + std::to_string(port + 1);
  std::string value;
  int64_t number = 0;

  // Every lookup shares the one value string, so a block must finish with it before the next key
  // is asked for.
  auto key = [&](const char* name) { return DBGet(section, name, value); };

  if (key("IRQ")) {
    // Text that is no number becomes 0, which no row holds, and so ends in the same report as a
    // wrong number.
    if (!ParseInteger(value, number)) number = 0;
    const IrqLine* line = nullptr;
    for (const IrqLine& l : kIrqLines)
      if (l.irq == number) line = &l;
    if (line == nullptr) {
      Report("INI-Entry IRQ for " + section + " illegal. Only 3,4,7,10,11,12,15 allowed here.", 70);
      // No row was found, so going on would dereference null; the port's remaining keys are not
      // applied either.
      return;
    }
    entry.INTVect = line->vect;
    entry.INTMask1 = line->mask1;
    entry.INTMask2 = line->mask2;
  }

  if (key("INTVect")) {
    if (!ParseInteger(value, number))
      Report("INI-Entry 'IntVect' for " + section + " illegal. Use $ to prefix HEX.", 71);
    entry.INTVect = Low8(number);
    static constexpr uint8_t kUsual[] = {0x0A, 0x0B, 0x0C, 0x0F, 0x72, 0x73, 0x74, 0x77};
    if (!OneOf(entry.INTVect, kUsual)) Report("INTVect setting for " + section + " very dubious. Be careful!", 0);
  }

  if (key("INTMask1")) {
    if (!ParseInteger(value, number))
      Report("INI-Entry 'IntMask1' for " + section + " illegal. Use $ to prefix HEX.", 72);
    entry.INTMask1 = Low16(number);
    static constexpr uint8_t kUsual[] = {0x7F, 0xEF, 0xF7, 0xFF};
    // Only the low byte is compared, while the entry keeps 16 bits: $1F7 is stored whole and
    // passes as 0xF7.
    if (!OneOf(Low8(number), kUsual)) Report("INTMask1 setting for " + section + " very dubious. Be careful!", 0);
  }

  if (key("INTMask2")) {
    if (!ParseInteger(value, number))
      Report("INI-Entry 'IntMask2' for " + section + " illegal. Use $ to prefix HEX.", 73);
    entry.INTMask2 = Low16(number);
    static constexpr uint8_t kUsual[] = {0x7F, 0xEF, 0xF7, 0xFB, 0xFF};
    if (!OneOf(Low8(number), kUsual)) Report("INTMask2 setting for " + section + " very dubious. Be careful!", 0);
  }

  if (key("BaseAdr")) {
    if (!ParseInteger(value, number))
      Report("INI-Entry 'BaseAdr' for " + section + " illegal. Use $ to prefix HEX.", 74);
    entry.BaseAdr = Low16(number);
    // Ports 0 and 1 are COM1 and COM2; the notice appears for any address given there.
    if (port <= 1) Report("BaseAdr specified for DOS-COM Port. Can usually be obtained from DOS.", 0);
  }

  // The tty that stands for the port; its case is kept, a path is not a name.
  if (key("Device")) {
    if (value.empty()) {
      Report("INI-Entry 'Device' for " + section + " is empty. Using " + entry.Device + ".", 0);
    } else {
      entry.Device = value;
    }
  }

  if (key("Speed")) {
    int index = -1;
    // Compared as text, not as a number, so "09600" does not match.
    for (int i = 0; i < 12; ++i)
      if (value == kSpeedTexts[i]) index = i;
    if (index < 0) Report("INI-Entry 'Speed' for " + section + " illegal. Use 110..4800..115200[bps].", 75);
    s.Speed = static_cast<uint8_t>(index);
  }

  if (key("Parity")) {
    DBUpper(value);
    int index = -1;
    for (int i = 0; i < 5; ++i)
      if (value == kParityTexts[i]) index = i;
    if (index < 0) Report("INI-Entry 'Parity' for " + section + " illegal. Use Even, None etc.", 76);
    s.Parity = static_cast<uint8_t>(index);
  }

  if (key("Databits")) {
    if (!ParseInteger(value, number) || number < 5 || number > 8)
      Report("INI-Entry 'Databits' for " + section + " illegal. Use 5-8.", 77);
    // Stored as an offset from 5: 8 data bits become 3.
    s.Databits = static_cast<uint8_t>(number - 5);
  }

  if (key("Stopbits")) {
    if (!ParseInteger(value, number) || number < 1 || number > 2)
      Report("INI-Entry 'Stopbits' for " + section + " illegal. Use 1 or 2.", 78);
    // Stored from 0: 2 stop bits become 1.
    s.Stopbits = static_cast<uint8_t>(number - 1);
  }

  // Runs even when no mask key was given. IRQ 10 alone passes, with masks 0xFF and 0xFB; adding
  // INTMask1=$F7 brings the warning.
  if (entry.INTMask2 != 0xFF && entry.INTMask1 != 0xFF)
    Report("If INTMask2 is <>$FF, INTMask1 should be $FF. Be careful!", 0);
}

}  // namespace trelkin
