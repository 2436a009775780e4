// Unit families: what a unit of a given type id can store.
//
// A unit's type id (field 2 of its version sentence, and "[ID]" in a
// backup's "; GPS Unit:" header line) chooses one of two families. Each
// family has its own name rules (length, characters, case) and its own
// icon table (one- or two-letter codes). Ids without known rules get the
// 315 family's, which every unit accepts. Pure data and functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelkin::gpx {

enum class Family { F315, F330 };

// What one transfer to a unit of any family may hold: waypoints, waypoints
// that carry a comment, and the characters of a comment.
constexpr std::size_t kMaxWaypoints = 500;
constexpr std::size_t kMaxCommented = 200;
constexpr std::size_t kMaxComment = 46;

struct UnitRules {
  Family family = Family::F315;
  int typeId = -1;                // -1: chosen by family name, not by id
  std::size_t maxName = 6;
  bool upperCase = true;
  bool routeIcons = true;         // route sentences carry an icon after each name
};

Family FamilyForTypeId(int typeId);
UnitRules RulesForTypeId(int typeId);
UnitRules RulesForFamily(Family family);
// "--unit" value: a type id ("19", "37") or a family name ("315", "330").
std::optional<UnitRules> ParseUnit(std::string_view text);
// "315" or "330".
std::string_view FamilyName(Family family);
// One line saying which rules are used, for the header of an import.
std::string DescribeRules(const UnitRules& rules);

// True when c may stand in a waypoint name of the family.
bool NameCharAllowed(Family family, char c);

// Icon name of a code; an unknown code reads as the table's first icon.
std::string_view IconName(Family family, std::string_view code);
// Icon code for a symbol name: the table's own names, then common symbol
// names of other devices; empty when nothing fits.
std::string_view IconCode(Family family, std::string_view symbol);
// True when code is a code of the table (any case of letters is refused).
bool IsIconCode(Family family, std::string_view code);

}  // namespace trelkin::gpx
