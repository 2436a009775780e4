// Backups as JSON lines, for front ends.
//
// How this works: each backup is read once, line by line (gpx/linereader.h),
// and its lines go out as they are read, one JSON object each (base/json.h),
// so memory stays flat for any track; only the route being read is kept
// until its last sentence, and at most kMaxRoutePoints of its points. Every
// field goes through the same conversions as the GPX export: positions in
// decimal degrees, altitudes in metres, names and comments with the unit's
// quoting decoded, icon names by the family of the nearest "; GPS Unit:"
// line above, track times in ISO 8601 UTC.
//
// Per file: a "file" record once the lines before its first sentence are
// read; then, unless only the summary is asked for, a "waypoint", "route"
// or "trackpoint" record per item with the 1-based number of its line (a
// route's lines, one per sentence), and an "error" record for each line that
// cannot be read (the rest goes on); last a "summary" with the counts, the
// track's first and last time and its length, and the box around every
// position. A file that cannot be read at all is one "error" record (line
// 0), and the next file follows.
#pragma once

#include <string>
#include <vector>

#include "gpx/output.h"

namespace trelkin::gpx {

struct ShowInput {
  std::string path, displayName;
};

struct ShowCounts {
  long files = 0, unreadable = 0;  // files shown; files that could not be read
  long damaged = 0;                // lines reported as errors
};

// Writes the records of every input to out; false (with error set) only
// when out cannot be written.
bool ShowBackups(const std::vector<ShowInput>& inputs, bool summaryOnly, Output& out, ShowCounts& counts,
                 std::string& error);

}  // namespace trelkin::gpx
