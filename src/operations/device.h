// The unit's identification and modes: QueryVersion with ParseVersion and
// ShowUnitInfo, HandshakeOn, TransferModeOn, TransferModeOff, HandshakeOff
// (codes 151..154, 180..183), and the emergency mode-off that a fatal end
// of the run sends.
#pragma once

#include "nmea/linkstate.h"

namespace trelkin {

void QueryVersion(Session& session);
// The unit's information from the version sentence in LastSentence.
void ParseVersion(Session& session);
void ShowUnitInfo(const Session& session);
void HandshakeOn(Session& session);
void TransferModeOn(Session& session);
void TransferModeOff(Session& session);
void HandshakeOff(Session& session);

// Raw, unawaited handshake-off then transfer-off for the active modes.
void EmergencyModesOff(Session& session);

}  // namespace trelkin
