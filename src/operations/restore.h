// Restore to the unit: Upload mode (every "$" line) or Parse mode (selected
// waypoints and routes, by name or by description from the description
// database or from embedded "#...EDV1=" lines), with checksum repair and the
// handshake upload.
#pragma once

#include <string>

#include "nmea/linkstate.h"

namespace trelkin {

// databaseFound: the description database is loaded in the line database.
void RestoreToUnit(Session& session, bool databaseFound);
bool GetWaypointKey(const std::string& line, std::string& key);
bool GetRouteKey(const std::string& line, std::string& key);

}  // namespace trelkin
