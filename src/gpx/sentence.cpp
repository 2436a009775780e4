/*
 * Converts between sentences of comma-separated fields and waypoint, route and track records. For
 * reading, SplitSentence checks the frame and checksum and fills a SplitLine, KindOf tells from
 * its address which kind it is, and the matching Parse function checks and takes the fields. A
 * failing parser returns false with the reason in problem and may leave its record partly filled.
 * For writing, the sentence builders put fields in the places the parsers read and add the
 * checksum, while WithField changes one field of a finished sentence.
 */
#include "gpx/sentence.h"

#include <charconv>

#include "gpx/geo.h"
#include "nmea/checksum.h"

namespace trelkin::gpx {
namespace {

// The whole field must be a number: an empty one, "12a" and "+3" fail. "-3" passes, so callers
// check the range themselves.
bool Number(std::string_view text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// An empty field passes, since a point may have no icon. A name of one or two small letters passes
// as well, so one field alone does not prove that icons are present.
bool LooksLikeIcon(std::string_view field) {
  if (field.size() > 2) return false;
  for (const char c : field)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// Ends with a comma, so the caller can append the altitude directly.
void AppendPosition(std::string& out, double lat, double lon) {
  char hemisphere = 'N';
  AppendDegMin(out, lat, true, hemisphere);
  out += ',';
  out += hemisphere;
  out += ',';
  AppendDegMin(out, lon, false, hemisphere);
  out += ',';
  out += hemisphere;
  out += ',';
}

}  // namespace

bool SplitSentence(std::string_view line, SplitLine& split, std::string& problem) {
  split.fields.clear();
  if (line.empty() || line[0] != '$') {
    problem = "not a sentence";
    return false;
  }
  // The star must be third from the end, so a line end or blank left on the line fails here. The
  // shortest text let through has four characters, which keeps the length below from going under
  // zero.
  if (line.size() < 4 || line[line.size() - 3] != '*') {
    problem = "no checksum";
    return false;
  }
  if (!ChecksumValid(line)) {
    problem = "bad checksum";
    return false;
  }
  // Leaves out the dollar sign, the star and the two checksum digits: "$GPWPL,a,b*hh" has 13
  // characters and gives the 9 of "GPWPL,a,b".
  const std::string_view body = line.substr(1, line.size() - 4);
  std::size_t start = 0;
  bool first = true;
  // Empty fields are kept, also one after a final comma, because the parsers find values by
  // position.
  for (;;) {
    const std::size_t comma = body.find(',', start);
    const std::string_view field = body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (first) split.address = field;
    else split.fields.push_back(field);
    first = false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

SentenceKind KindOf(std::string_view address) {
  if (address == "PMGNWPL" || address == "GPWPL") return SentenceKind::Waypoint;
  if (address == "PMGNRTE") return SentenceKind::Route;
  if (address == "PMGNTRK") return SentenceKind::Track;
  return SentenceKind::Other;
}

bool ParseWaypoint(const SplitLine& s, WaypointRecord& w, std::string& problem) {
  const bool plain = s.address == "GPWPL";
  const auto& f = s.fields;
  // Four position fields and a name are the least for GPWPL; the other form has altitude and unit
  // before the name. Comment and icon may be absent.
  if (f.size() < (plain ? 5u : 7u)) {
    problem = "too few fields";
    return false;
  }
  if (!ParseDegMin(f[0], f[1], true, w.lat) || !ParseDegMin(f[2], f[3], false, w.lon)) {
    problem = "bad position";
    return false;
  }
  // Comment and icon are emptied in case the record still holds an earlier waypoint's. ele keeps
  // its old value and counts only when hasEle is true.
  if (plain) {
    w.hasEle = false;
    w.name = f[4];
    w.comment.clear();
    w.icon.clear();
    return true;
  }
  w.hasEle = !f[4].empty();
  if (w.hasEle && !ParseAltitude(f[4], f[5], w.ele)) {
    problem = "bad altitude";
    return false;
  }
  w.name = f[6];
  w.comment = f.size() > 7 ? f[7] : std::string_view();
  w.icon = f.size() > 8 ? f[8] : std::string_view();
  return true;
}

bool ParseRoute(const SplitLine& s, bool withIcons, RouteRecord& r, std::string& problem) {
  const auto& f = s.fields;
  // The size is tested first, so the fields read after it exist. Part 1 of 2 is accepted, part 3
  // of 2 is not.
  if (f.size() < 5 || !Number(f[0], r.total) || !Number(f[1], r.index) || r.total < 1 || r.index < 1 ||
      r.index > r.total || f[3].empty()) {
    problem = f.size() < 5 ? "too few fields" : "bad route numbering";
    return false;
  }
  r.number = f[3];
  r.routeName.clear();
  r.points.clear();
  std::vector<std::string_view> rest(f.begin() + 4, f.end());
  // A "<<>>" name (with or without its icon) only fills a place.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // The first such name ends the list, and whatever follows it is dropped too.
    if (rest[i] == "<<>>") {
      rest.resize(i);
      break;
    }
  }
  // Icons present when every second field is an icon code; an odd count
  // left means the route's name comes first.
  if (withIcons) {
    // "Home,a,Lake,b" has n 4 and first 0, giving Home with icon a and Lake with icon b.
    // "Trip,Home,a" has n 3 and first 1, so Trip becomes the route's name and Home the only point.
    // A single field could be either, and is left to the loop at the end as a point.
    std::size_t n = rest.size();
    if (n % 2 == 1 && rest.back().empty()) --n;  // an empty final name field
    const std::size_t first = n % 2;
    bool iconsLook = true;
    for (std::size_t i = first + 1; i < n; i += 2) iconsLook = iconsLook && LooksLikeIcon(rest[i]);
    if (iconsLook && n != 1) {
      if (first == 1) r.routeName = rest[0];
      for (std::size_t i = first; i + 1 < n; i += 2)
        if (!rest[i].empty()) r.points.push_back({std::string(rest[i]), std::string(rest[i + 1])});
      return true;
    }
  }
  // Without the icon pattern each field that is not empty is a point's name, and the route's name
  // stays empty: "Home,Lake" gives two points, as Lake is no icon code.
  for (const std::string_view name : rest)
    if (!name.empty()) r.points.push_back({std::string(name), std::string()});
  return true;
}

bool ParseTrack(const SplitLine& s, TrackRecord& t, std::string& problem) {
  const auto& f = s.fields;
  if (f.size() < 6) {
    problem = "too few fields";
    return false;
  }
  if (!ParseDegMin(f[0], f[1], true, t.lat) || !ParseDegMin(f[2], f[3], false, t.lon)) {
    problem = "bad position";
    return false;
  }
  t.hasEle = !f[4].empty();
  if (t.hasEle && !ParseAltitude(f[4], f[5], t.ele)) {
    problem = "bad altitude";
    return false;
  }
  // Fields 6 to 9 are time, a status that is not looked at, name and date, in the places
  // AppendTrackSentence writes them. Those missing at the end are taken as empty.
  t.time = f.size() > 6 ? f[6] : std::string_view();
  t.name = f.size() > 8 ? f[8] : std::string_view();
  t.date = f.size() > 9 ? f[9] : std::string_view();
  return true;
}

// The texts go in as they are, so they must hold no comma or star: a comma in the name would move
// the comment and icon to the wrong fields when read back.
std::string WaypointSentence(double lat, double lon, double ele, std::string_view name, std::string_view comment,
                             std::string_view icon) {
  std::string out = "$PMGNWPL,";
  AppendPosition(out, lat, lon);
  out += FormatAltitude(ele, 7);
  out += ",M,";
  out += name;
  out += ',';
  out += comment;
  out += ',';
  out += icon;
  out += '*';
  return WithChecksum(out);
}

std::string RouteSentence(int total, int index, int number, const std::vector<RoutePoint>& points, bool withIcons) {
  std::string out = "$PMGNRTE," + std::to_string(total) + "," + std::to_string(index) + ",c," + std::to_string(number);
  for (const RoutePoint& p : points) {
    out += ',';
    out += p.name;
    // A point without an icon still gets its empty field, because ParseRoute relies on every
    // second field being an icon.
    if (withIcons) {
      out += ',';
      out += p.icon;
    }
  }
  out += '*';
  return WithChecksum(out);
}

void AppendTrackSentence(std::string& out, double lat, double lon, double ele, std::string_view time,
                         std::string_view date) {
  // out may already hold other sentences, so the checksum has to begin at this one.
  const std::size_t start = out.size();
  out += "$PMGNTRK,";
  AppendPosition(out, lat, lon);
  AppendAltitude(out, ele, 5);
  out += ",M,";
  out += time;
  out += ",A,,";
  out += date;
  // The sum is the XOR of the characters between the dollar sign and the star, so it is taken
  // before the star is added. It begins with P and M: 0x50 ^ 0x4D = 0x1D.
  uint8_t sum = 0;
  for (std::size_t i = start + 1; i < out.size(); ++i) sum ^= static_cast<uint8_t>(out[i]);
  out += '*';
  out += HexByte(sum);
}

std::string TrackSentence(double lat, double lon, double ele, std::string_view time, std::string_view date) {
  std::string out;
  AppendTrackSentence(out, lat, lon, ele, time, date);
  return out;
}

// n counts commas, so 0 is the address with its dollar sign and 1 the first field, one more than
// its index in SplitLine's fields. Setting field 2 of "$GPWPL,a,b*hh" to x gives "$GPWPL,a,x*" and
// a new checksum. A sentence with fewer than n commas comes back unchanged.
std::string WithField(std::string_view sentence, std::size_t n, std::string_view value) {
  const std::size_t star = sentence.rfind('*');
  const std::string_view body = sentence.substr(0, star);
  std::size_t start = 0;
  for (std::size_t k = 0; k < n; ++k) {
    start = body.find(',', start);
    if (start == std::string_view::npos) return std::string(sentence);
    ++start;
  }
  std::size_t end = body.find(',', start);
  if (end == std::string_view::npos) end = body.size();
  std::string out(body.substr(0, start));
  out += value;
  out += body.substr(end);
  out += '*';
  return WithChecksum(out);
}

}  // namespace trelkin::gpx
