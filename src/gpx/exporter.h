// Backup to GPX 1.1, streaming.
//
// The backup is read twice, each time line by line: first for the
// waypoints (written as <wpt> at once, and remembered by name with their
// position, altitude, comment and icon, the one thing kept in memory) and
// the track points (turned into <trkpt> as they are read and kept in a
// scratch file, since GPX wants them last), then for the routes (each
// route's sentences gathered until the route ends, its points resolved by
// name); the track follows as one <trk> with one <trkseg>. The icon table, and whether
// route sentences carry icons, follow the type id of the nearest
// "; GPS Unit:" line above a sentence. A damaged sentence is skipped with a
// warning naming file and line.
#pragma once

#include <functional>
#include <string>

#include "gpx/output.h"

namespace trelkin::gpx {

using WarningSink = std::function<void(const std::string&)>;

struct ExportCounts {
  long waypoints = 0, routes = 0, routePoints = 0, trackPoints = 0, skipped = 0;
};

// Writes the GPX of the backup at path to out. displayName names the file
// in messages; creator goes into the root element; spoolFolder holds the
// scratch file of the track (best beside the output). False with error set
// (name, line and what is wrong) when the file cannot be read or is not a
// backup; nothing is then worth keeping of what out received.
bool ExportBackup(const std::string& path, const std::string& displayName, const std::string& creator,
                  const std::string& spoolFolder, Output& out, const WarningSink& warn, ExportCounts& counts,
                  std::string& error);

}  // namespace trelkin::gpx
