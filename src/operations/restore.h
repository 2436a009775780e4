// Restore to the unit: Upload mode (every "$" line) or Parse mode (selected
// waypoints and routes, by name or by description from the description
// database or from embedded "#...EDV1=" lines), with checksum repair and the
// handshake upload.
#pragma once

#include <string>

namespace trelkin {

void RestoreToUnit();
bool GetWaypointKey(const std::string& line, std::string& key);
bool GetRouteKey(const std::string& line, std::string& key);

}  // namespace trelkin
