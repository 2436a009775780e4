// The file that restores a choice of a backup's items.
//
// How this works: the restore sends every sentence line of its file, so a
// choice becomes a file of its own: every line of the backup that is no
// sentence (the sections' header lines, comments), and the sentence lines
// of the chosen items, each copied byte for byte from the backup by the
// line numbers that show gave, in the backup's order. A route brings its
// points' waypoints along, since the unit needs them before the route.
// A name or route number the backup does not hold is an error, so that a
// page that shows an older state of the file sends nothing by mistake.
#pragma once

#include <string>
#include <vector>

#include "ui/backup_data.h"

namespace trelkin {

struct RestoreChoice {
  std::vector<std::string> waypoints;  // names
  std::vector<int> routes;             // numbers
  bool track = false;
};

struct RestoreCounts {
  int64_t waypoints = 0, routes = 0, trackPoints = 0;
};

bool ChosenLines(const std::string& backup, const BackupData& data, const RestoreChoice& choice, std::string& out,
                 RestoreCounts& counts, std::string& why);

}  // namespace trelkin
