// The comment lines of a backup that say where its sentences come from.
//
// How this works: each list in a backup begins with two lines, "; LIST
// backup created by ... on Ddd, dd.mm.yyyy" and "; GPS Unit: NAME[ID] REV.";
// the unit's type id there chooses the rules (gpx/family.h) for the
// sentences below it. These parse them; pure functions.
#pragma once

#include <string>
#include <string_view>

namespace trelkin::gpx {

struct UnitHeader {
  bool seen = false;
  std::string name, revision;
  int typeId = -1;
};

// "; GPS Unit: NAME[ID] REV."; false for any other line.
bool ParseUnitLine(std::string_view line, UnitHeader& unit);
// "; ... created by ... on Ddd, dd.mm.yyyy" -> "yyyy-mm-dd"; false for any
// other line or a date that is no day of the calendar.
bool ParseCreatedLine(std::string_view line, std::string& date);

}  // namespace trelkin::gpx
