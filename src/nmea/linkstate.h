// State shared by the sender, the receiver and the unit operations.
//
// LinkState is the link's record. HandshakeActive and TransferActive say
// which of the unit's modes the program has switched on and must switch off;
// only the device-mode operations set them, the receiver and Report read them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace trelkin {

struct LinkState {
  std::string LastSentence;      // sentence being assembled / that ended the wait
  std::string LastSent;          // last non-empty sentence sent, without CR LF
  uint8_t LastSentChecksum = 0;  // checksum an acknowledgement must carry
  bool Acknowledged = false;
  bool EndSeen = false;
  bool UnableSeen = false;

  // The line and the clock the link runs on (set when the port opens).
  SerialPort* Port = nullptr;
  Clock* Waits = nullptr;
  const TickClock* Ticks = nullptr;
};

LinkState& Link();

bool HandshakeActive();
void SetHandshakeActive(bool on);
bool TransferActive();
void SetTransferActive(bool on);

// Everything back to the start state (tests).
void ResetLinkState();

}  // namespace trelkin
