// The special command monitor (command s): sends each SCMD as a sentence
// and shows the unit's raw output until a key (next SCMD) or Esc (stop).
#pragma once

#include "nmea/linkstate.h"

namespace trelkin {

void SpecialCommandMonitor(Session& session);

}  // namespace trelkin
