// What the unit keeps of an uploaded sentence, where an option asks it to
// keep what a real unit of its family keeps rather than the sentence as
// sent: names (of waypoints and route points) cut to the family's length
// and upper-cased where the family keeps upper case only, comments cut to
// the length the units take, icons the family's table does not have
// stored as its default icon. The family follows from the type id of the
// unit's version answer, by the program's own family rules; a character
// quoted as ESC and two hex digits counts as one. A sentence
// that is changed gets a new checksum; any other comes back as it is.
#pragma once

#include <string>

#include "lists.h"

namespace sim {

struct StorageRules {
  int typeId = 15;
  bool names = false;     // --family-names
  bool comments = false;  // --cut-comments
  bool icons = false;     // --default-icons

  bool Any() const { return names || comments || icons; }
};

// The type id at the start of the version fields ("15,2.30,SIM 315,...").
int TypeIdOf(const std::string& versionFields);

std::string Stored(const StorageRules& rules, Kind kind, const std::string& sentence);

}  // namespace sim
