/*
 * Picks the unit and the creation date out of a backup's comment lines. Both parsers check the
 * whole shape first and write their result only when it fits, so on false the caller's values are
 * unchanged.
 */
#include "gpx/backup_header.h"

#include <charconv>

#include "gpx/geo.h"

namespace trelkin::gpx {

bool ParseUnitLine(std::string_view line, UnitHeader& unit) {
  constexpr std::string_view kPrefix = "; GPS Unit: ";
  if (line.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view rest = line.substr(kPrefix.size());
  // The last opening bracket counts, so a name may itself contain brackets.
  const std::size_t open = rest.rfind('[');
  const std::size_t close = rest.find(']', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return false;
  int id = -1;
  const auto [end, ec] = std::from_chars(rest.data() + open + 1, rest.data() + close, id);
  // The id must fill the brackets: [24] passes, [] and [24a] fail.
  if (ec != std::errc() || end != rest.data() + close) return false;
  unit.seen = true;
  unit.typeId = id;
  unit.name = rest.substr(0, open);
  // For "NAME[24] 3.15." one leading space and one final period are dropped, leaving 3.15.
  std::string_view revision = rest.substr(close + 1);
  if (!revision.empty() && revision.front() == ' ') revision.remove_prefix(1);
  if (!revision.empty() && revision.back() == '.') revision.remove_suffix(1);
  unit.revision = revision;
  return true;
}

bool ParseCreatedLine(std::string_view line, std::string& date) {
  if (line.substr(0, 2) != "; " || line.find(" created by ") == std::string_view::npos) return false;
  const std::size_t comma = line.rfind(", ");
  if (comma == std::string_view::npos) return false;
  const std::string_view text = line.substr(comma + 2);
  // Only length and periods are checked here; 07.03.2001 is rearranged to 2001-03-07, and the
  // conversion below rejects what is no real day.
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
  const std::string candidate =
      std::string(text.substr(6, 4)) + "-" + std::string(text.substr(3, 2)) + "-" + std::string(text.substr(0, 2));
  // A day of the calendar, as a time of that day takes it.
  std::string time, day;
  if (!IsoToUnitTime(candidate + "T00:00:00Z", time, day)) return false;
  date = candidate;
  return true;
}

}  // namespace trelkin::gpx
