// GPX files to a file of sentences that a restore sends as it stands.
//
// Waypoints and routes are kept (bounded by what one transfer to a unit
// can hold) because their order in the output is fixed (waypoints, then
// routes, then the track) while a GPX file may hold them in any order, and
// because a route point that is not a waypoint of the files becomes one,
// sent before its route. Track points are turned into sentences as they are
// read and spooled to a scratch file, so memory stays flat however long the
// track. An element that carries Trelkin's own lines and sentences, still
// agreeing with the GPX data beside it, gives them back unchanged; every
// other element follows the chosen unit's rules (names, comments, icons).
// Nothing reaches the output unless every file was read and the limits
// hold (or --truncate cut the data to them).
#pragma once

#include <string>
#include <vector>

#include "gpx/exporter.h"
#include "gpx/family.h"
#include "gpx/gpxreader.h"
#include "gpx/output.h"

namespace trelkin::gpx {

struct ImportInput {
  std::string path, displayName;
};

struct ImportOptions {
  UnitRules rules;
  bool truncate = false;
  bool detailChanges = false;  // list each change in ImportCounts::details
  std::string createdLine;   // first header line of converted data
  std::string spoolFolder;   // where track points wait (beside the output)
  ReadTuning reading;        // how a large track is read
};

// One change the import made, for a front end: its kind ("name-shortened",
// ...), the item as the GPX file names it, and the text before and after
// where there is one. Kinds that concern many points at once (track points
// without a time, items without a position, waypoints past the limit) come
// once with their count instead of an item.
struct ImportChange {
  std::string kind, item, from, to;
  long count = 0;
};

struct ImportCounts {
  long waypoints = 0, routes = 0, trackPoints = 0;
  // What was changed, one count per kind, in the order they are reported.
  std::vector<std::pair<std::string, long>> changes;
  // Each change, when ImportOptions::detailChanges asked for them.
  std::vector<ImportChange> details;
};

// Reads every input, then writes to out. False with error set (file, line,
// column) when an input is bad or a limit is passed without truncate; out
// then received nothing. Where a large file's track was read on several
// threads and a warning came up, or such a file could not be read,
// everything is read again on one thread, so that each message names its
// exact place and none is given twice.
bool ImportGpx(const std::vector<ImportInput>& inputs, const ImportOptions& options, Output& out,
               const WarningSink& warn, ImportCounts& counts, std::string& error);

}  // namespace trelkin::gpx
