// Restore to the unit: Upload mode (every "$" line) or Parse mode (selected
// waypoints and routes, by name or by description from the description
// database or from embedded "#...EDV1=" lines), with checksum repair and the
// handshake upload.
#pragma once

#include <string>

#include "linedb/linedb.h"
#include "nmea/linkstate.h"
#include "operations/comparison.h"

namespace trelkin {

// descriptions: the line database holding the description database's
// section, or null when none was loaded. sent, when given, gets every list
// sentence as it was sent (its checksum repaired), for the check.
void RestoreToUnit(Session& session, const LineDatabase* descriptions, ListSentences* sent = nullptr);
bool GetWaypointKey(const std::string& line, std::string& key);
bool GetRouteKey(const std::string& line, std::string& key);

}  // namespace trelkin
