/*
 * Turns backups into JSON records in one pass, one Shower serving the inputs in turn. File passes
 * each line to Comment, which tracks the unit header, or to Sentence, which parses it and calls
 * Waypoint, TrackPoint or RouteSentence. A route stays open across lines until EndRoute writes it,
 * so EndRoute must run before a waypoint, a track point or the summary goes out. Records are built
 * in the shared text_ and sent by Put, so one must be finished before the next is started.
 */
#include "gpx/show.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "base/json.h"
#include "gpx/backup_header.h"
#include "gpx/family.h"
#include "gpx/geo.h"
#include "gpx/gpxreader.h"
#include "gpx/linereader.h"
#include "gpx/sentence.h"
#include "gpx/text.h"

namespace trelkin::gpx {
namespace {

constexpr double kEarthRadius = 6371008.8;  // metres, the mean radius
constexpr double kPi = 3.14159265358979323846;

// Great-circle distance in metres (haversine).
double Distance(double lat1, double lon1, double lat2, double lon2) {
  const double rad = kPi / 180;
  const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
  // A step over the 180th meridian needs no special case: from 179 to -179 dLon is -358 degrees,
  // and the squared sine of its half equals that of 1 degree, as for a 2 degree step.
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can lift the root just past 1 for nearly opposite points; asin would then return NaN
  // and spoil length_ for the rest of the file.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

// Holds the state of one file at a time, cleared by Reset, while counts_ adds up over the files.
// The output, the counts and the current display name belong to the caller and must outlive the
// call.
class Shower {
 public:
  Shower(Output& out, bool summaryOnly, ShowCounts& counts) : out_(out), summaryOnly_(summaryOnly), counts_(counts) {}

  void File(const ShowInput& input) {
    Reset(input.displayName);
    // A reader of its own for each file: nothing of the last one carries over.
    reader_ = std::make_unique<LineReader>();
    LineReader& reader = *reader_;
    if (!reader.Open(input.path)) {
      FileError(0, "cannot open: " + reader.error());
      return;
    }
    std::string_view line;
    bool tooLong = false;
    bool any = false;
    while (reader.Next(line, tooLong)) {
      const long number = reader.lineNumber();
      // Only the first line that is not blank decides whether this is a backup. Leading blanks are
      // skipped for this test alone: an indented '$' line passes it, but then goes to Comment
      // because its first character is not '$'.
      if (!any) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) continue;
        if (line[i] != ';' && line[i] != '$' && line[i] != '!' && line[i] != '#') {
          FileError(number, "not a Trelkin backup (its lines begin with ';' or '$')");
          return;
        }
        any = true;
      }
      if (line.empty() || line[0] != '$') {
        Comment(line);
        continue;
      }
      if (!fileShown_) ShowFile();
      Sentence(line, tooLong, number);
      if (!out_.ok()) return;
    }
    // The loop ends both at the end of the file and on a read failure, and error() tells them
    // apart. After a failure the file gets no summary and is not added to counts_.files, even if
    // some of its records are already out.
    if (!reader.error().empty()) {
      FileError(reader.lineNumber() + 1, "cannot read: " + reader.error());
      return;
    }
    if (!any) {
      FileError(0, "the file is empty");
      return;
    }
    // A file of comments alone gets its file record here. EndRoute comes before the summary
    // because it still adds to routes_ and possibly to errors_.
    if (!fileShown_) ShowFile();
    EndRoute();
    ShowSummary();
    ++counts_.files;
  }

 private:
  // The previous position, the box corners and the route number keep old values; havePrevious_,
  // haveBox_ and the empty routeLines_ keep them from being used before they are set again.
  void Reset(const std::string& name) {
    name_ = &name;
    unit_ = first_ = UnitHeader();
    created_.clear();
    fileShown_ = false;
    waypoints_ = routes_ = trackPoints_ = errors_ = 0;
    trackStart_.clear();
    trackEnd_.clear();
    length_ = 0;
    havePrevious_ = haveBox_ = false;
    route_.clear();
    routeLines_.clear();
    routeDropped_ = false;
  }

  void Put() {
    out_.Put(text_);
  }

  // A line that cannot be read: counted, and listed unless only the
  // summary is asked for.
  void Error(long line, const std::string& text) {
    ++errors_;
    ++counts_.damaged;
    if (!summaryOnly_) ErrorRecord(line, text);
  }

  // The file cannot be read at all: its one record, in either mode.
  void FileError(long line, const std::string& text) {
    ++counts_.unreadable;
    ErrorRecord(line, text);
  }

  void ErrorRecord(long line, const std::string& text) {
    JsonLine(text_).Begin("type", "error").Text("file", *name_).Int("line", line).Text("text", text).Finish();
    Put();
  }

  // The latest header, unit_, governs how the sentences below it are read, while first_ stays at
  // the first one for ShowFile. A created line counts only until one has parsed.
  void Comment(std::string_view line) {
    UnitHeader header;
    if (ParseUnitLine(line, header)) {
      unit_ = header;
      if (!first_.seen) first_ = header;
    }
    if (created_.empty()) ParseCreatedLine(line, created_);
  }

  void ShowFile() {
    fileShown_ = true;
    JsonLine json(text_);
    json.Begin("type", "file").Text("file", *name_);
    if (first_.seen) {
      json.Text("unit", DisplayText(first_.name)).Int("typeId", first_.typeId).Text("revision", DisplayText(first_.revision));
    } else {
      json.Null("unit").Null("typeId").Null("revision");
    }
    if (created_.empty()) json.Null("created");
    else json.Text("created", created_);
    json.Finish();
    Put();
  }

  // A damaged sentence or one of kind Other returns before EndRoute, so it does not split a route
  // whose sentences lie on both sides of it.
  void Sentence(std::string_view line, bool tooLong, long number) {
    if (tooLong) {
      Error(number, "line too long");
      return;
    }
    if (!SplitSentence(line, split_, problem_)) {
      Error(number, "damaged sentence (" + problem_ + ")");
      return;
    }
    const SentenceKind kind = KindOf(split_.address);
    bool ok = true;
    switch (kind) {
      case SentenceKind::Waypoint: ok = ParseWaypoint(split_, wpt_, problem_); break;
      case SentenceKind::Route: ok = ParseRoute(split_, RulesForTypeId(unit_.typeId).routeIcons, rte_, problem_); break;
      case SentenceKind::Track: ok = ParseTrack(split_, trk_, problem_); break;
      case SentenceKind::Other: return;  // a command; no item
    }
    if (!ok) {
      Error(number, "damaged sentence (" + problem_ + ")");
      return;
    }
    if (kind == SentenceKind::Route) {
      RouteSentence(number);
      return;
    }
    // A readable waypoint or track point closes the open route first, which keeps the records in
    // file order.
    EndRoute();
    if (kind == SentenceKind::Waypoint) Waypoint(number);
    else TrackPoint(number);
  }

  void Position(double lat, double lon) {
    if (!haveBox_) {
      minLat_ = maxLat_ = lat;
      minLon_ = maxLon_ = lon;
      haveBox_ = true;
      return;
    }
    minLat_ = std::min(minLat_, lat);
    maxLat_ = std::max(maxLat_, lat);
    minLon_ = std::min(minLon_, lon);
    maxLon_ = std::max(maxLon_, lon);
  }

  // The view lies in number_ and holds only until that buffer is used again. Chained Number calls
  // may each use Fixed because C++17 finishes the call on the left before evaluating the next
  // one's arguments.
  std::string_view Fixed(double value, int decimals) {
    number_.clear();
    AppendFixed(number_, value, decimals);
    return number_;
  }

  void Altitude(JsonLine& json, bool has, double metres) {
    if (!has) {
      json.Null("alt");
      return;
    }
    number_.clear();
    AppendShortest(number_, metres);
    json.Number("alt", number_);
  }

  void Waypoint(long number) {
    ++waypoints_;
    Position(wpt_.lat, wpt_.lon);
    if (summaryOnly_) return;
    JsonLine json(text_);
    json.Begin("type", "waypoint").Int("line", number);
    // Decoding comes first because it can bring out control characters or bytes that are not
    // UTF-8, which DisplayText then handles: ESC "0A" becomes a line feed and is dropped.
    json.Text("name", DisplayText(DecodeEscHex(wpt_.name))).Text("comment", DisplayText(DecodeEscHex(wpt_.comment)));
    json.Number("lat", Fixed(wpt_.lat, 7)).Number("lon", Fixed(wpt_.lon, 7));
    Altitude(json, wpt_.hasEle, wpt_.ele);
    // A plain NMEA waypoint has no icon.
    if (split_.address == "GPWPL") {
      json.Null("icon").Null("iconName");
    } else {
      json.Text("icon", wpt_.icon).Text("iconName", IconName(FamilyForTypeId(unit_.typeId), wpt_.icon));
    }
    json.Finish();
    Put();
  }

  void TrackPoint(long number) {
    ++trackPoints_;
    Position(trk_.lat, trk_.lon);
    if (havePrevious_) length_ += Distance(previousLat_, previousLon_, trk_.lat, trk_.lon);
    previousLat_ = trk_.lat;
    previousLon_ = trk_.lon;
    havePrevious_ = true;
    // Start and end follow the order in the file; times are not compared. A point without a usable
    // time still counts for the box and the length.
    const bool timed = UnitTimeToIso(trk_.time, trk_.date, iso_);
    if (timed) {
      if (trackStart_.empty()) trackStart_ = iso_;
      trackEnd_ = iso_;
    }
    if (summaryOnly_) return;
    JsonLine json(text_);
    json.Begin("type", "trackpoint").Int("line", number);
    json.Number("lat", Fixed(trk_.lat, 7)).Number("lon", Fixed(trk_.lon, 7));
    Altitude(json, trk_.hasEle, trk_.ele);
    if (timed) json.Text("time", iso_);
    else json.Null("time");
    json.Finish();
    Put();
  }

  // A route is its sentences numbered 1..TOTAL; a sentence of another route,
  // or one numbered no higher than the last, begins a new one.
  void RouteSentence(long number) {
    // Route 1 with sentences 1, 2 and 1 again gives two routes, while 1 followed by 3 stays one,
    // since a gap does not end it.
    if (!routeLines_.empty() && (rte_.number != routeNumber_ || rte_.index <= routeIndex_)) EndRoute();
    if (routeLines_.empty()) {
      routeNumber_ = rte_.number;
      routeName_ = rte_.routeName;
    }
    routeIndex_ = rte_.index;
    if (summaryOnly_) {
      // With no record to write, one line number is enough: a non-empty routeLines_ is the sign
      // that a route is open.
      if (routeLines_.empty()) routeLines_.push_back(number);
      return;
    }
    if (routeLines_.size() < kMaxRoutePoints) routeLines_.push_back(number);
    for (const RoutePoint& p : rte_.points) {
      if (route_.size() >= kMaxRoutePoints) {
        routeDropped_ = true;
        break;
      }
      route_.push_back(DisplayText(DecodeEscHex(p.name)));
    }
  }

  void EndRoute() {
    if (routeLines_.empty()) return;
    ++routes_;
    if (!summaryOnly_) {
      // This error must go out before json is started, since both are built in text_.
      if (routeDropped_) Error(routeLines_.front(), "route " + DisplayText(routeNumber_) + ": more than " +
                                                         std::to_string(kMaxRoutePoints) + " points; the rest are left out");
      JsonLine json(text_);
      json.Begin("type", "route");
      int n = 0;
      const auto [end, ec] = std::from_chars(routeNumber_.data(), routeNumber_.data() + routeNumber_.size(), n);
      // A number that parses to its last character becomes an integer, so "007" gives 7; an empty
      // one, "12A" or one too large for int is written as text.
      if (ec == std::errc() && end == routeNumber_.data() + routeNumber_.size()) json.Int("number", n);
      else json.Text("number", DisplayText(routeNumber_));
      json.Text("name", DisplayText(DecodeEscHex(routeName_))).BeginArray("points");
      for (const std::string& point : route_) json.Item(point);
      json.EndArray().BeginArray("lines");
      for (const long line : routeLines_) json.ItemInt(line);
      json.EndArray().Finish();
      Put();
    }
    route_.clear();
    routeLines_.clear();
    routeDropped_ = false;
  }

  void ShowSummary() {
    JsonLine json(text_);
    json.Begin("type", "summary").Text("file", *name_);
    json.Int("waypoints", waypoints_).Int("routes", routes_).Int("trackPoints", trackPoints_);
    if (trackStart_.empty()) json.Null("trackStart").Null("trackEnd");
    else json.Text("trackStart", trackStart_).Text("trackEnd", trackEnd_);
    json.Number("trackLength", Fixed(length_, 1));
    if (haveBox_) {
      json.BeginArray("bbox");
      // The order is the south-west corner, then the north-east, each with latitude first.
      for (const double v : {minLat_, minLon_, maxLat_, maxLon_}) json.ItemNumber(Fixed(v, 7));
      json.EndArray();
    } else {
      json.Null("bbox");
    }
    json.Int("errors", errors_).Finish();
    Put();
  }

  Output& out_;
  const bool summaryOnly_;
  ShowCounts& counts_;
  std::unique_ptr<LineReader> reader_;
  const std::string* name_ = nullptr;
  UnitHeader unit_, first_;
  std::string created_;
  bool fileShown_ = false;
  long waypoints_ = 0, routes_ = 0, trackPoints_ = 0, errors_ = 0;
  std::string trackStart_, trackEnd_;
  double length_ = 0, previousLat_ = 0, previousLon_ = 0;
  bool havePrevious_ = false, haveBox_ = false;
  double minLat_ = 0, minLon_ = 0, maxLat_ = 0, maxLon_ = 0;
  std::vector<std::string> route_;  // the current route's point names
  std::vector<long> routeLines_;    // and its sentences' lines
  std::string routeNumber_, routeName_;
  int routeIndex_ = 0;
  bool routeDropped_ = false;
  SplitLine split_;
  WaypointRecord wpt_;
  RouteRecord rte_;
  TrackRecord trk_;
  std::string problem_, iso_, number_, text_;
};

}  // namespace

bool ShowBackups(const std::vector<ShowInput>& inputs, bool summaryOnly, Output& out, ShowCounts& counts,
                 std::string& error) {
  Shower shower(out, summaryOnly, counts);
  for (const ShowInput& input : inputs) {
    shower.File(input);
    if (!out.ok()) break;
  }
  // Damaged or unreadable backups only raise the counts. The result depends on this Flush alone,
  // which also runs after a failed write has ended the loop.
  if (!out.Flush()) {
    error = "cannot write: " + out.error();
    return false;
  }
  return true;
}

}  // namespace trelkin::gpx
