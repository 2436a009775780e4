// SendSentence: adds CR LF, sends byte by byte through the serial driver,
// ends the run on a transmit time-out (200) or a user break (2), remembers
// the sentence in LastSent and clears Acknowledged unless it is a handshake
// reply. An empty text sends LastSent again.
#pragma once

#include <string_view>

#include "nmea/linkstate.h"

namespace trelkin {

void SendSentence(Session& session, std::string_view sentence);

}  // namespace trelkin
