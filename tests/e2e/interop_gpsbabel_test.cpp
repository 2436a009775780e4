// An independent reader of the unit's sentences (GPSBabel) finds in a ba
// backup the same waypoints, routes and track points the simulated unit holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "backup_support.h"

namespace backup_test {
namespace {

// A position in signed degrees, south and west negative, used for both sides of the comparison.
// The name stays empty for the expected track points.
struct Point {
  std::string name;
  double lat = 0, lon = 0;
};

// Splits a sentence at the commas between its $ and its last *. Empty fields are kept, so indexes
// stay fixed, and index 0 is the sentence's name: "$A,1,,B*5F" gives A, 1, an empty text and B.
std::vector<std::string> Fields(const std::string& sentence) {
  std::string body = sentence.substr(1, sentence.rfind('*') - 1);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = body.find(',', start);
    // For the last field comma is npos, so the count is huge and substr cuts it at the end of
    // body.
    out.push_back(body.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// ddmm.mmm with a hemisphere letter, as degrees.
double Degrees(const std::string& value, const std::string& hemisphere) {
  const double raw = std::stod(value);
  const double whole = std::floor(raw / 100);
  // 4917.168 splits into 49 degrees and 17.168 minutes, and 17.168 / 60 makes it 49.286133.
  const double degrees = whole + (raw - whole * 100) / 60;
  return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
}

// Attribute value of name inside the tag text.
double Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(name + "=\"");
  // A missing attribute gives NAN, which EXPECT_NEAR does not accept, so it shows up as a
  // mismatch. stod stops at the closing quote.
  return at == std::string::npos ? NAN : std::stod(tag.substr(at + name.size() + 2));
}

std::string Text(const std::string& xml, const std::string& element, std::size_t from, std::size_t to) {
  const std::size_t open = xml.find("<" + element + ">", from);
  // A hit beyond to belongs to a later element, so this one has no such child.
  if (open == std::string::npos || open > to) return {};
  const std::size_t start = open + element.size() + 2;
  return xml.substr(start, xml.find("</" + element + ">", start) - start);
}

// Every element `element` (with lat and lon attributes) between from and to.
std::vector<Point> Points(const std::string& xml, const std::string& element, std::size_t from = 0,
                          std::size_t to = std::string::npos) {
  std::vector<Point> out;
  std::size_t at = from;
  // The blank after the name keeps out longer tag names with the same beginning.
  while ((at = xml.find("<" + element + " ", at)) != std::string::npos && at < to) {
    const std::size_t tagEnd = xml.find('>', at);
    const std::size_t close = xml.find("</" + element + ">", at);
    const std::string tag = xml.substr(at, tagEnd - at);
    out.push_back({Text(xml, "name", tagEnd, close), Attribute(tag, "lat"), Attribute(tag, "lon")});
    at = tagEnd;
  }
  return out;
}

void ExpectSamePoints(const std::vector<Point>& got, const std::vector<Point>& expected, bool names) {
  // A mismatch ends only this helper, before the loop could index past the shorter list.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (names) {
      EXPECT_EQ(got[i].name, expected[i].name) << i;
    }
    // One step in the third decimal of a minute is 0.001 / 60, about 0.0000167 degrees, so 1e-6
    // lets rounding pass but not a changed last digit.
    EXPECT_NEAR(got[i].lat, expected[i].lat, 1e-6) << i;
    EXPECT_NEAR(got[i].lon, expected[i].lon, 1e-6) << i;
  }
}

std::string Gpsbabel(const testing_support::TempDir& dir, const std::string& flags, const std::string& out) {
  const std::string command = "gpsbabel " + flags + " -i magellan -f '" + dir.File("sentences.txt") +
                              "' -o gpx -F '" + dir.File(out) + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dir.Read(out);
}

TEST(Interop, GpsbabelReadsTheBackupsSentencesAsTheUnitHoldsThem) {
  if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel not installed";
  E2eRig bench;
  ASSERT_TRUE(bench.Start({"--data", kSample}));
  const RunResult r = bench.Run({"ba", "out.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  bench.dir.Write("sentences.txt", Join(LinesWith(bench.dir.Read("out.wpt"), "$")));

  // What the unit holds, from what it sent.
  const std::vector<std::string> sent = bench.sim.Sent();
  std::vector<Point> waypoints, track;
  std::map<std::string, Point> byName;
  std::vector<std::vector<std::string>> routes;  // names per route, in leg order
  std::vector<std::string> routeNumbers;
  for (const std::string& s : Only(sent, "$PMGNWPL,")) {
    const std::vector<std::string> f = Fields(s);
    waypoints.push_back({f[7], Degrees(f[1], f[2]), Degrees(f[3], f[4])});
    byName[f[7]] = waypoints.back();
  }
  for (const std::string& s : Only(sent, "$PMGNTRK,")) {
    const std::vector<std::string> f = Fields(s);
    track.push_back({"", Degrees(f[1], f[2]), Degrees(f[3], f[4])});
  }
  for (const std::string& s : Only(sent, "$PMGNRTE,")) {
    const std::vector<std::string> f = Fields(s);
    // A route may take several sentences in a row with the same number in field 4; a new number
    // opens the next route. Names stand at 5, 7 and so on, and the field after each name is
    // skipped.
    if (routeNumbers.empty() || routeNumbers.back() != f[4]) {
      routeNumbers.push_back(f[4]);
      routes.emplace_back();
    }
    for (std::size_t i = 5; i < f.size(); i += 2)
      if (!f[i].empty()) routes.back().push_back(f[i]);
  }
  // Fixed counts keep the comparisons below from passing on empty lists.
  ASSERT_EQ(waypoints.size(), 40u);
  ASSERT_EQ(track.size(), 300u);
  ASSERT_EQ(routes.size(), 2u);

  const std::string gpx = Gpsbabel(bench.dir, "", "all.gpx");
  ExpectSamePoints(Points(gpx, "wpt"), waypoints, true);
  ExpectSamePoints(Points(gpx, "trkpt"), track, false);

  const std::string routeGpx = Gpsbabel(bench.dir, "-r", "routes.gpx");
  std::size_t at = 0;
  for (std::size_t n = 0; n < routes.size(); ++n) {
    SCOPED_TRACE("route " + routeNumbers[n]);
    const std::size_t start = routeGpx.find("<rte>", at);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = routeGpx.find("</rte>", start);
    EXPECT_EQ(Text(routeGpx, "number", start, end), routeNumbers[n]);
    std::vector<Point> expected;
    // A name without a waypoint makes an empty Point here, whose empty name then fails the
    // comparison.
    for (const std::string& name : routes[n]) expected.push_back(byName[name]);
    ExpectSamePoints(Points(routeGpx, "rtept", start, end), expected, true);
    // The next search starts after this route, so the routes must also come in the unit's order.
    at = end;
  }
}

}  // namespace
}  // namespace backup_test
