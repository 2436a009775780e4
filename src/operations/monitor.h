// The special command monitor (command s): sends each SCMD as a sentence
// and shows the unit's raw output until a key (next SCMD) or Esc (stop).
#pragma once

namespace trelkin {

void SpecialCommandMonitor();

}  // namespace trelkin
