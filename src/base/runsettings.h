// RunSettings: the one record of effective settings of a run.
//
// Filled in layers: defaults (here), the settings file's [General] keys
// (settings.cpp), the command line (cmdline.cpp), the port's section
// (app/portsettings.cpp), all by the run sequence before the run talks to
// the unit. From then on it is read only, through the Session.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/line_settings.h"
#include "base/text.h"

namespace trelkin {

enum class Command : uint8_t { None = 0, BW = 1, BR = 2, BT = 3, BA = 4, R = 5, I = 6, S = 7 };

// Commands 1 to 4 write a backup file; 1 to 5 take a file name.
inline bool IsBackup(Command c) { return c >= Command::BW && c <= Command::BA; }
inline bool TakesFile(Command c) { return c >= Command::BW && c <= Command::R; }

inline constexpr int kMaxSelections = 50;
inline constexpr std::size_t kMaxSelectionLength = 80;
inline constexpr std::size_t kMaxFileNameLength = 79;
inline constexpr std::size_t kMaxSectionLength = 40;
inline constexpr std::size_t kMaxText = 255;

inline constexpr int kPortCount = 6;
// A port's Device= may name a path of up to this many characters (a
// system's path limit); every other settings line keeps its 90.
inline constexpr std::size_t kMaxDeviceName = 4096;

// What the settings file says about the chosen port. The interrupt fields
// are kept as configured (and checked) for settings files written for
// machines with such ports; on a tty only the device and whether the port
// is present (a base address other than 0) matter.
struct PortSection {
  uint16_t BaseAddress = 0;
  uint8_t InterruptVector = 0;
  uint16_t InterruptMask1 = 0xFF;
  uint16_t InterruptMask2 = 0xFF;
  std::string Device;

  bool Present() const { return BaseAddress != 0; }
};

// The defaults of COM1..COM6 (index 0..5), without a device: which device
// a port uses by default depends on the platform (DefaultSerialDevice).
PortSection DefaultPortSection(uint8_t port);
// "COM1".."COM6"
std::string PortName(uint8_t port);

struct RunSettings {
  uint16_t SelectionCount = 0;
  std::array<std::string, kMaxSelections> Selections{};
  uint8_t Verbose = 1;
  Command Cmd = Command::None;
  uint8_t Port = 0;       // 0..5 for COM1..COM6
  LineSettings Line;      // 4800 bps, no parity, 8 data bits, 1 stop bit
  PortSection PortEntry;  // the chosen port's [COMn] section
  double Timeout = 10.0;  // seconds, 0 = no limit
  uint16_t Retries = 0;
  uint16_t Hash = 10;
  uint16_t HashFactor = 10;
  std::string WptFile;
  std::string DBName;
  std::string DBSection = "TRELKIN";
  std::string SettingsPath;    // the settings file read; empty when none was
  bool SettingsBeside = true;  // ... and whether it lies beside the program
  std::string SettingsNamed;   // the one file the environment named, read or not
  bool DBNameIsDefault = false;  // DBName is the composed default, looked up ignoring case
  bool DescriptionGiven = false;
  bool YesToAll = false;
  bool SkipVersionQuery = false;
  bool SectionGiven = false;
  bool Handshake = false;
  bool TransferMode = false;
  bool Check = false;  // r: read the restored lists back and compare them
  bool DisableBoot = false;
  bool DisableBreak = true;
  bool DisableCtrlC = true;
};


}  // namespace trelkin
