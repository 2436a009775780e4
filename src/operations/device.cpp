#include "operations/device.h"
// Placeholder bodies; the real operations are being written.
namespace trelkin {
namespace {
UnitInfo gUnit;
}
const UnitInfo& Unit() { return gUnit; }
uint32_t TimingStart() { return 0; }
void QueryVersion() {}
void ParseVersion() {}
void ShowUnitInfo() {}
void HandshakeOn() {}
void TransferModeOn() {}
void TransferModeOff() {}
void HandshakeOff() {}
void EmergencyModesOff() {}
void ResetUnitInfo() { gUnit = UnitInfo{}; }
}  // namespace trelkin
