// ReceiveSentence: assembles sentences from the receive ring, carries the
// program's half of the checksum handshake, and returns true on the first
// complete sentence that ends the caller's wait (matching acknowledgement
// when asked for, END, UNABLE, or one containing expected), false when the
// whole call's Timeout runs out. Waits block; they never spin.
//
// A sentence is kept up to kMaxReceived characters, which is more than
// NMEA's 82: a waypoint with a long comment is longer than that, and every
// line a restore can send fits. A longer one can never be kept whole: it is
// never acknowledged (so a handshaking unit sends it again or gives up, as
// for a damaged sentence), the rest of its line is skipped up to the next
// "$", and with returnOnTooLong it ends the wait with TooLongSeen set and
// its first kMaxReceived characters in LastSentence, so that the caller can
// count what it lost; without, it is dropped and the wait goes on.
#pragma once

#include <cstddef>
#include <string_view>

#include "nmea/linkstate.h"

namespace trelkin {

inline constexpr std::size_t kMaxReceived = 255;

bool ReceiveSentence(Session& session, std::string_view expected, bool returnOnAck, bool returnOnTooLong = false);

}  // namespace trelkin
