// The unit's list sentences as records, and records as sentences.
//
// A sentence is "$" ADDRESS "," fields "*" two hex digits. Waypoints are
// $PMGNWPL (position, altitude, name, comment, icon) or the plain $GPWPL
// (position and name); route sentences $PMGNRTE carry (name, icon) pairs of
// one route, numbered THIS of TOTAL; track points $PMGNTRK carry position,
// altitude, time and date. Parsing checks the checksum and the fields a
// record needs and says what is wrong otherwise. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelkin::gpx {

enum class SentenceKind { Waypoint, Route, Track, Other };

struct SplitLine {
  std::string_view address;             // "PMGNWPL"
  std::vector<std::string_view> fields; // after the address, before "*"
};

// Splits a sentence with a valid checksum; false with problem set otherwise.
bool SplitSentence(std::string_view line, SplitLine& split, std::string& problem);
SentenceKind KindOf(std::string_view address);

struct WaypointRecord {
  double lat = 0, lon = 0;
  bool hasEle = false;
  double ele = 0;          // metres
  std::string name;        // as in the sentence (ESC-hex quoting kept)
  std::string comment;
  std::string icon;
};

struct RoutePoint {
  std::string name;
  std::string icon;
};

struct RouteRecord {
  int total = 0, index = 0;
  std::string number;
  std::string routeName;   // the variant that names routes; usually empty
  std::vector<RoutePoint> points;
};

struct TrackRecord {
  double lat = 0, lon = 0;
  bool hasEle = false;
  double ele = 0;
  std::string time, date; // as in the sentence
  std::string name;
};

bool ParseWaypoint(const SplitLine& s, WaypointRecord& w, std::string& problem);
// withIcons false: the unit writes names only (no icon after each name).
bool ParseRoute(const SplitLine& s, bool withIcons, RouteRecord& r, std::string& problem);
bool ParseTrack(const SplitLine& s, TrackRecord& t, std::string& problem);

// Sentences with their checksum, fields already in the unit's form.
std::string WaypointSentence(double lat, double lon, double ele, std::string_view name, std::string_view comment,
                             std::string_view icon);
std::string RouteSentence(int total, int index, int number, const std::vector<RoutePoint>& points, bool withIcons);
std::string TrackSentence(double lat, double lon, double ele, std::string_view time, std::string_view date);
void AppendTrackSentence(std::string& out, double lat, double lon, double ele, std::string_view time,
                         std::string_view date);

// The same sentence with field n (from 1, after the address) replaced.
std::string WithField(std::string_view sentence, std::size_t n, std::string_view value);

}  // namespace trelkin::gpx
