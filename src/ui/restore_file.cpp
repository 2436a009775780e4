/*
 * Turns a choice of items into the text to send, in two passes. The first gathers the line numbers
 * of the chosen items in a set, so a line shared by two items is sent once. The second walks the
 * backup and copies lines through that filter, which keeps the file's order.
 */
#include "ui/restore_file.h"

#include <set>

namespace trelkin {

namespace {

void AddWaypoints(const BackupData& data, const std::string& name, std::set<uint32_t>& lines,
                  std::set<std::string>& names) {
  for (const WaypointItem& w : data.waypoints) {
    if (w.name == name) {
      lines.insert(w.line);
      names.insert(name);
    }
  }
}

}  // namespace

bool ChosenLines(const std::string& backup, const BackupData& data, const RestoreChoice& choice, std::string& out,
                 RestoreCounts& counts, std::string& why) {
  std::set<uint32_t> chosen;
  std::set<std::string> waypointNames;
  counts = RestoreCounts();
  for (const std::string& name : choice.waypoints) {
    const std::size_t before = waypointNames.size();
    AddWaypoints(data, name, chosen, waypointNames);
    if (waypointNames.size() == before) {
      why = "The backup holds no waypoint " + name + ".";
      return false;
    }
  }
  for (int number : choice.routes) {
    const RouteItem* route = nullptr;
    for (const RouteItem& r : data.routes)
      if (r.number == number) route = &r;
    if (route == nullptr) {
      why = "The backup holds no route " + std::to_string(number) + ".";
      return false;
    }
    chosen.insert(route->lines.begin(), route->lines.end());
    // A point for which the backup has no waypoint is passed over here, unlike a waypoint chosen
    // by name.
    for (const std::string& point : route->points) AddWaypoints(data, point, chosen, waypointNames);
    ++counts.routes;
  }
  if (choice.track) {
    chosen.insert(data.trackLines.begin(), data.trackLines.end());
    counts.trackPoints = static_cast<int64_t>(data.trackLines.size());
  }
  counts.waypoints = static_cast<int64_t>(waypointNames.size());
  // The walk below numbers lines from 1, so a 0 could not be found and would make the final check
  // fail.
  chosen.erase(0);

  out.clear();
  uint32_t number = 0;
  std::size_t found = 0;
  std::size_t at = 0;
  while (at < backup.size()) {
    std::size_t end = backup.find('\n', at);
    end = end == std::string::npos ? backup.size() : end + 1;
    ++number;
    const bool sentence = backup[at] == '$';
    const bool wanted = chosen.count(number) != 0;
    found += sentence && wanted;
    if (!sentence || wanted) out.append(backup, at, end - at);
    at = end;
  }
  // Every chosen line must still be a sentence line where show saw it.
  if (found != chosen.size()) {
    why = "The backup changed since it was read: open it again.";
    return false;
  }
  return true;
}

}  // namespace trelkin
