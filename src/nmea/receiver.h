// ReceiveSentence: assembles sentences from the receive ring, carries the
// program's half of the checksum handshake, and returns true on the first
// complete sentence that ends the caller's wait (matching acknowledgement
// when asked for, END, UNABLE, or one containing expected), false when the
// whole call's Timeout runs out. Waits block; they never spin.
#pragma once

#include <string_view>

#include "nmea/linkstate.h"

namespace trelkin {

bool ReceiveSentence(Session& session, std::string_view expected, bool returnOnAck);

}  // namespace trelkin
