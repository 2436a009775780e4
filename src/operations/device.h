// The unit's identification and modes: QueryVersion with ParseVersion and
// ShowUnitInfo, HandshakeOn, TransferModeOn, TransferModeOff, HandshakeOff
// (codes 151..154, 180..183), and the emergency mode-off that Report runs.
#pragma once

#include <cstdint>
#include <string>

namespace trelkin {

struct UnitInfo {
  uint8_t TypeId = 0;
  std::string Revision;
  std::string Name = "unknown";
  std::string Databases = "(none)";
};

const UnitInfo& Unit();
uint32_t TimingStart();

void QueryVersion();
void ParseVersion();
void ShowUnitInfo();
void HandshakeOn();
void TransferModeOn();
void TransferModeOff();
void HandshakeOff();

// Raw, unawaited handshake-off then transfer-off for the active modes.
void EmergencyModesOff();

void ResetUnitInfo();  // tests

}  // namespace trelkin
