// RunSettings: the one record of effective settings of a run.
//
// Filled in layers: defaults (here), the settings file's [General] keys
// (settings.cpp), the command line (cmdline.cpp), the port's section
// (pcservices/portsettings.cpp). Every other module only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

struct RunSettings {
  uint16_t SelectionCount = 0;
  std::array<std::string, kMaxSelections> Selections{};
  uint8_t Verbose = 1;
  Command Cmd = Command::None;
  uint8_t Port = 0;       // 0..5 for COM1..COM6
  uint8_t Speed = 6;      // index into 110..115200 bps; 6 = 4800
  uint8_t Parity = 4;     // SPACE, ODD, MARK, EVEN, NONE
  uint8_t Databits = 3;   // 0..3 for 5..8 data bits
  uint8_t Stopbits = 0;   // 0..1 for 1..2 stop bits
  double Timeout = 10.0;  // seconds, 0 = no limit
  uint16_t Retries = 0;
  uint16_t Hash = 10;
  uint16_t HashFactor = 10;
  std::string WptFile;
  std::string DBName;
  std::string DBSection = "TRELKIN";
  bool DescriptionGiven = false;
  bool YesToAll = false;
  bool SkipVersionQuery = false;
  bool SectionGiven = false;
  bool Handshake = false;
  bool TransferMode = false;
  bool DisableBoot = false;
  bool DisableBreak = true;
  bool DisableCtrlC = true;
};

RunSettings& Settings();
// Back to the defaults (tests).
void ResetSettings();

// Cuts a text to at most n characters.
inline std::string Bounded(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

}  // namespace trelkin
