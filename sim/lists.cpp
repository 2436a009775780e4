/*
 * Stores sentences in four lists and converts between sentences, fields and files. LoadLists sorts
 * each line by Classify into its list, and SaveLists writes the lists back in the order of the
 * Kind values, the same order BelongsAtEnd relies on. Fields and Build are near inverses: one
 * strips "$" and the checksum, the other adds them again, so the functions that reshape a sentence
 * split it, edit the fields and rebuild it with a fresh checksum. MakeTrack produces its points
 * through Build as well.
 */
#include "lists.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "nmea/checksum.h"

namespace sim {

namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// The text between "$" and the checksum's "*" (or the end), split at ",".
std::vector<std::string> Fields(std::string_view s) {
  // The first character is dropped unchecked. An empty view is handled apart because substr(1) on
  // it would throw.
  std::string_view body = s.substr(s.empty() ? 0 : 1);
  // "$A,B*5C" leaves "A,B". The two characters after "*" are not compared with the text, and a
  // bare "*" at the end is cut as well.
  if (body.size() >= 3 && body[body.size() - 3] == '*') body.remove_suffix(3);
  else if (!body.empty() && body.back() == '*') body.remove_suffix(1);
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the end so the last field is stored too. Empty fields are kept, which holds
  // later fields at their index; an empty body gives one empty field.
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == ',') {
      out.emplace_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Fields are joined as they are, so a comma inside one would come back from Fields as two.
std::string Build(const std::vector<std::string>& fields) {
  std::string s = "$";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) s += ',';
    s += fields[i];
  }
  s += '*';
  return trelkin::WithChecksum(s);
}

namespace {

// A small, fully specified generator (the standard distributions are not),
// so generated tracks are the same everywhere.
struct Walk {
  uint64_t state;
  double Unit() {  // [0, 1)
    // The multiplication wraps modulo 2^64 by design of unsigned arithmetic. The top 53 bits,
    // divided by 2^53, fit a double exactly, so the result stays below 1.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// month must be 1 to 12, as it indexes the table.
int DaysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

Kind Classify(std::string_view s) {
  if (s.empty() || s[0] != '$') return Kind::Other;
  // The address ends at the first "," or "*", so a sentence without fields is classified as well.
  size_t end = s.find_first_of(",*");
  std::string_view addr = end == std::string_view::npos ? s.substr(1) : s.substr(1, end - 1);
  if (addr.size() >= 3 && addr.substr(addr.size() - 3) == "WPL") return Kind::Waypoint;
  if (addr == "PMGNRTE") return Kind::Route;
  if (addr == "PMGNTRK") return Kind::Track;
  return Kind::Other;
}

// Adds to what lists already holds; after a read error the lines read so far stay in it.
bool LoadLists(const std::string& path, Lists& lists, std::string& warnings, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = Reason("cannot read " + path);
    return false;
  }
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is read in binary, so the CR of a CR LF ending is still there. A trailing 0x1a, the
    // old DOS end-of-file mark, goes next, so a last line holding nothing else counts as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\x1a') line.pop_back();
    if (line.size() > kMaxFileLine) {
      warnings += path + ": line " + std::to_string(number) + " too long, skipped\n";
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] != '$') {
      warnings += path + ": line " + std::to_string(number) + " is no sentence, skipped\n";
      continue;
    }
    lists.Of(Classify(line)).push_back(line);
  }
  // getline also fails at the normal end of the file; bad() picks out a real read error.
  if (in.bad()) {
    error = Reason("error reading " + path);
    return false;
  }
  return true;
}

bool SaveLists(const std::string& path, const Lists& lists, std::string& error) {
  // The temporary file lies beside the target, since rename cannot cross file systems.
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = Reason("cannot write " + tmp);
    return false;
  }
  bool ok = true;
  for (const auto& list : lists.byKind)
    for (const auto& s : list)
      ok = ok && std::fwrite(s.data(), 1, s.size(), f) == s.size() && std::fputs("\r\n", f) >= 0;
  // fclose comes first in the expression so it runs even after a failed write. It flushes the
  // buffer, so a full disk may show up only here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    error = Reason("cannot write " + tmp);
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = Reason("cannot rename " + tmp + " to " + path);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool BelongsAtEnd(const Lists& lists, Kind k) {
  // With a route stored, a waypoint gives false and a track point is judged by the "other" list
  // alone. For Other the loop has nothing to test and the answer is true.
  for (size_t i = static_cast<size_t>(k) + 1; i < lists.byKind.size(); ++i)
    if (!lists.byKind[i].empty()) return false;
  return true;
}

bool AppendToSaved(const std::string& path, std::string_view sentence, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    error = Reason("cannot append to " + path);
    return false;
  }
  bool ok = std::fwrite(sentence.data(), 1, sentence.size(), f) == sentence.size() &&
            std::fputs("\r\n", f) >= 0;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = Reason("cannot append to " + path);
  return ok;
}

std::string FormatAngle(double degrees, bool longitude, char& hemisphere) {
  hemisphere = longitude ? (degrees < 0 ? 'W' : 'E') : (degrees < 0 ? 'S' : 'N');
  // Rounding the whole angle first lets a carry reach the degrees: 46.9999999 gives 2820000 and
  // "4700.000", not 60 minutes. 47.2683 gives 2836098, that is 47 degrees and 16098 thousandths,
  // "4716.098".
  long long thousandths = std::llround(std::fabs(degrees) * 60000.0);  // 1/1000 minute
  long long deg = thousandths / 60000, rest = thousandths % 60000;
  char buf[32];
  std::snprintf(buf, sizeof buf, longitude ? "%03lld%02lld.%03lld" : "%02lld%02lld.%03lld", deg,
                rest / 1000, rest % 1000);
  return buf;
}

std::vector<std::string> MakeTrack(long n) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(std::max(0L, n)));
  Walk walk{20030615};
  double lat = 47.2683, lon = 11.3933, alt = 574.0, heading = 1.0;
  int day = 15, month = 6, year = 2003;
  long seconds = 8 * 3600;  // of the day
  for (long i = 0; i < n; ++i) {
    char latH, lonH;
    std::string latText = FormatAngle(lat, false, latH);
    std::string lonText = FormatAngle(lon, true, lonH);
    char time[32], date[32], altText[32];
    std::snprintf(time, sizeof time, "%02ld%02ld%02ld.00", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    std::snprintf(date, sizeof date, "%02d%02d%02d", day, month, year % 100);
    std::snprintf(altText, sizeof altText, "%05ld", std::lround(alt));
    out.push_back(Build({"PMGNTRK", latText, std::string(1, latH), lonText, std::string(1, lonH),
                         altText, "M", time, "A", "", date}));
    // About 4 m/s, turning gently, climbing and descending within the Alps.
    heading += (walk.Unit() - 0.5) * 0.6;
    double step = 30.0 + walk.Unit() * 20.0;  // metres per 10 s
    lat += step * std::cos(heading) / 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude. The limit of 80 degrees below
    // keeps that divisor well away from zero.
    lon += step * std::sin(heading) / (111320.0 * std::cos(lat * 3.14159265358979 / 180.0));
    if (lat > 80) lat = 80;
    if (lat < -80) lat = -80;
    if (lon > 180) lon -= 360;
    if (lon < -180) lon += 360;
    alt += (walk.Unit() - 0.5) * 8.0;
    if (alt < 200) alt = 200;
    if (alt > 3500) alt = 3500;
    seconds += 10;
    // One step adds 10 seconds, so it crosses at most one midnight and a single subtraction is
    // enough.
    if (seconds >= 86400) {
      seconds -= 86400;
      if (++day > DaysIn(month, year)) {
        day = 1;
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
    }
  }
  return out;
}

std::string RouteWithoutIcons(std::string_view sentence) {
  std::vector<std::string> f = Fields(sentence);
  if (f.size() < 6) return std::string(sentence);
  std::vector<std::string> out(f.begin(), f.begin() + 5);
  // Fields 0 to 4 are the header, then names and icons alternate: "HOME,a,PEAK,b" becomes
  // "HOME,PEAK". An empty name is dropped along with its icon.
  for (size_t i = 5; i < f.size(); i += 2)
    if (!f[i].empty()) out.push_back(f[i]);
  return Build(out);
}

std::string TrackWithoutNameDate(std::string_view sentence) {
  std::vector<std::string> f = Fields(sentence);
  if (f.size() <= 9) return std::string(sentence);
  // Keeps fields 0 to 8, up to the "A" after the time. Shorter sentences were returned above with
  // their checksum untouched.
  f.resize(9);
  return Build(f);
}

}  // namespace sim
