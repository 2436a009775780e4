/*
 * Turns a stream of JSON lines into a list of per-file records. Line parses one line, picks a
 * branch by its type and reads fields through small helpers that give a default for a missing or
 * wrongly typed one, so a bad field does not lose the record. Order matters: a file record appends
 * an entry, and the records after it go into the last entry, which Current finds.
 */
#include "ui/backup_data.h"

#include <nlohmann/json.hpp>

namespace trelkin {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kErrorsKept = 100;

std::string Text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double Number(const Json& object, const char* key, double otherwise = 0) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : otherwise;
}

int64_t Count(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// 0 stands for no line number, as real ones start at 1. 4294967296 is one past the range and gives
// 0 instead of wrapping round.
uint32_t LineNumber(const Json& object) {
  const auto it = object.find("line");
  if (it == object.end() || !it->is_number_unsigned()) return 0;
  const uint64_t n = it->get<uint64_t>();
  return n > UINT32_MAX ? 0 : static_cast<uint32_t>(n);
}

// The box is taken whole or not at all; the elements are checked first because get<double> throws
// on a value that is no number.
std::optional<GeoBox> Box(const Json& object) {
  const auto it = object.find("bbox");
  if (it == object.end() || !it->is_array() || it->size() != 4) return std::nullopt;
  for (const Json& v : *it)
    if (!v.is_number()) return std::nullopt;
  return GeoBox{(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(), (*it)[3].get<double>()};
}

}  // namespace

// Makes an unnamed entry when a record comes before any file record, so back() has something to
// return. The reference holds only until files_ grows.
BackupData& ShowReader::Current() {
  if (files_.empty()) files_.emplace_back();
  return files_.back();
}

void ShowReader::Line(std::string_view line) {
  if (line.empty()) return;
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception. That is no object, so it is counted below.
  const Json object = Json::parse(line, nullptr, false);
  if (!object.is_object()) {
    ++unreadable_;
    return;
  }
  const std::string type = Text(object, "type");
  if (type == "file") {
    BackupData& data = files_.emplace_back();
    data.summary.file = Text(object, "file");
    data.summary.unit = Text(object, "unit");
    data.summary.revision = Text(object, "revision");
    data.summary.created = Text(object, "created");
    data.summary.typeId = static_cast<int>(Count(object, "typeId"));
  } else if (type == "waypoint") {
    WaypointItem w;
    w.name = Text(object, "name");
    w.comment = Text(object, "comment");
    w.icon = Text(object, "icon");
    w.iconName = Text(object, "iconName");
    w.lat = Number(object, "lat");
    w.lon = Number(object, "lon");
    // Altitude 0 is a real value, so a missing one stays unset.
    const auto alt = object.find("alt");
    if (alt != object.end() && alt->is_number()) w.alt = alt->get<double>();
    w.line = LineNumber(object);
    Current().waypoints.push_back(std::move(w));
  } else if (type == "route") {
    RouteItem r;
    r.number = static_cast<int>(Count(object, "number"));
    r.name = Text(object, "name");
    if (const auto points = object.find("points"); points != object.end() && points->is_array())
      for (const Json& p : *points)
        if (p.is_string()) r.points.push_back(p.get<std::string>());
    if (const auto lines = object.find("lines"); lines != object.end() && lines->is_array())
      for (const Json& l : *lines)
        if (l.is_number_unsigned() && l.get<uint64_t>() <= UINT32_MAX) r.lines.push_back(l.get<uint32_t>());
    Current().routes.push_back(std::move(r));
  } else if (type == "trackpoint") {
    BackupData& data = Current();
    // Both vectors grow together, so one index means the same point in each; a missing coordinate
    // becomes 0 and the point stays.
    data.track.push_back({Number(object, "lat"), Number(object, "lon")});
    data.trackLines.push_back(LineNumber(object));
  } else if (type == "summary") {
    BackupSummary& s = Current().summary;
    s.waypoints = Count(object, "waypoints");
    s.routes = Count(object, "routes");
    s.trackPoints = Count(object, "trackPoints");
    s.trackStart = Text(object, "trackStart");
    s.trackEnd = Text(object, "trackEnd");
    s.trackLength = Number(object, "trackLength");
    s.bbox = Box(object);
    s.complete = true;
  } else if (type == "error") {
    // A file that could not be read at all has no file record of its own.
    const std::string file = Text(object, "file");
    // With a.gpx as the last entry, an error for b.gpx opens a new entry; a second error for b.gpx
    // finds it there and opens none.
    if (!file.empty() && (files_.empty() || files_.back().summary.file != file))
      files_.emplace_back().summary.file = file;
    BackupData& data = Current();
    if (data.errors.size() < kErrorsKept) data.errors.push_back({LineNumber(object), Text(object, "text")});
  }
}

}  // namespace trelkin
