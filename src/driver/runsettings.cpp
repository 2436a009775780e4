/*
 * Keeps one global settings record; a reset assigns defaults in place, so references stay valid.
 */
#include "driver/runsettings.h"

namespace trelkin {

namespace {
RunSettings gSettings;
}

RunSettings& Settings() { return gSettings; }
void ResetSettings() { gSettings = RunSettings{}; }

}  // namespace trelkin
