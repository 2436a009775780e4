// What a backup file holds, as trelkin-gpx show describes it.
//
// How this works: `trelkin-gpx show [--summary] FILE...` writes one JSON
// object per line: a "file" record, then (without --summary) a record per
// waypoint, route and track point, then a "summary" record; a line it
// cannot read becomes an "error" record and the rest goes on. ShowReader
// takes that output as it streams and builds one BackupData per file, in
// compact records: a track point is its position and its line number, so
// a track of 100,000 points takes about 2 MB. Line numbers are those of the
// backup file (from 1), so chosen items can be copied from it verbatim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/thinning.h"

namespace trelkin {

struct WaypointItem {
  std::string name, comment, icon, iconName;
  double lat = 0, lon = 0;
  std::optional<double> alt;
  uint32_t line = 0;
};

struct RouteItem {
  int number = 0;
  std::string name;
  std::vector<std::string> points;
  std::vector<uint32_t> lines;
};

struct ShowError {
  uint32_t line = 0;
  std::string text;
};

struct BackupSummary {
  std::string file, unit, revision, created;
  int typeId = 0;
  int64_t waypoints = 0, routes = 0, trackPoints = 0;
  std::string trackStart, trackEnd;
  double trackLength = 0;  // metres
  std::optional<GeoBox> bbox;
  bool complete = false;  // the summary record came
};

struct BackupData {
  BackupSummary summary;
  std::vector<WaypointItem> waypoints;
  std::vector<RouteItem> routes;
  std::vector<GeoPoint> track;
  std::vector<uint32_t> trackLines;
  std::vector<ShowError> errors;  // the first 100
};

class ShowReader {
 public:
  // One line of show's output; lines that are no JSON object are counted.
  void Line(std::string_view line);
  std::vector<BackupData>& Files() { return files_; }
  int64_t Unreadable() const { return unreadable_; }

 private:
  BackupData& Current();
  std::vector<BackupData> files_;
  int64_t unreadable_ = 0;
};

}  // namespace trelkin
