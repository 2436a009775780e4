// The comparison of what a restore sent with what the unit sent back:
// which items pair up, which fields differ, and how the unit's own ways of
// writing the same value are taken as the same.
#include "operations/comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpx/family.h"
#include "nmea/checksum.h"

namespace trelkin {
namespace {

// Takes the body without its leading "$" and closing "*", because both are added here before the
// checksum digits: "PMGNCMD,VERSION" becomes "$PMGNCMD,VERSION*28". A body that already carried
// them would have them twice.
std::string S(const std::string& body) { return WithChecksum("$" + body + "*"); }

// Takes bodies, not finished sentences, and adds them in the order given. That order matters to
// the tests below: the points of a route or track are numbered by it, and an older copy can stand
// before a newer one.
SentenceList ListOf(const std::vector<std::string>& sentences) {
  SentenceList list;
  for (const std::string& s : sentences) list.Add(S(s));
  return list;
}

// The first list is what was sent, the second what the unit returned, and differences read
// sent/unit in that order. The report starts empty on every call, so the tallies a test reads
// belong to this one comparison. The type id selects the family rules, which can change the result
// for the same two sentences.
CheckReport Compare(BackupKind list, const std::vector<std::string>& sent, const std::vector<std::string>& unit,
                    int typeId = 15) {
  CheckReport report;
  CompareList(list, ListOf(sent), ListOf(unit), gpx::RulesForTypeId(typeId), report);
  return report;
}

// "item:status" per item, with "field=sent/unit" for each difference.
std::vector<std::string> Summary(const CheckReport& report) {
  std::vector<std::string> out;
  for (const CheckItem& item : report.items) {
    // Any status other than Equal or Differs is printed as "missing".
    std::string line = item.item + ":" +
                       (item.status == ItemStatus::Equal ? "equal" : item.status == ItemStatus::Differs ? "differs" : "missing");
    // Fields are appended whatever the status, so an item reported equal that still carried a
    // difference would fail the text comparison too.
    for (const FieldDifference& f : item.fields) line += " " + f.field + "=" + f.sent + "/" + f.unit;
    out.push_back(line);
  }
  return out;
}

// A body for S(), without "$" and "*". Many cases below change one or two fields of it, so the
// expected text names just what was changed.
const std::string kHome = "PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a";

TEST(Comparison, WaypointFieldsAsTheUnitStoresThem) {
  // A foot is 0.3048 m, so 100 F is 30.48 m: 0.48 m from 30 M, which counts as equal, and 0.52 m
  // from 31 M, which is reported with both values as they were written.
  const struct {
    const char* what;
    std::string sent, unit;
    // Home against HOME shows why the family is part of a case: under 19 the two pair up and
    // differ in name, under 35 they do not pair at all.
    int typeId;
    // One entry, since one waypoint is sent. The checks in the loop derive the expected tallies
    // from how its text ends.
    std::vector<std::string> expected;
  } cases[] = {
      {"the same sentence", kHome, kHome, 15, {"HOME 1:equal"}},
      {"other leading zeros and decimals", "PMGNWPL,04808.0380,N,1135,E,545.0,M,HOME 1,Home sweet home,a", kHome, 15,
       {"HOME 1:equal"}},
      {"ESC-hex quoting against the plain character",
       "PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home\x1B" "2C sweet \x1B" "41,a",
       "PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home\x1B" "2c sweet A,a", 15, {"HOME 1:equal"}},
      {"feet against metres, within half a metre", "PMGNWPL,4808.038,N,01135.000,E,0000100,F,HOME 1,,a",
       "PMGNWPL,4808.038,N,01135.000,E,0000030,M,HOME 1,,a", 15, {"HOME 1:equal"}},
      {"feet against metres, beyond", "PMGNWPL,4808.038,N,01135.000,E,0000100,F,HOME 1,,a",
       "PMGNWPL,4808.038,N,01135.000,E,0000031,M,HOME 1,,a", 15, {"HOME 1:differs altitude=0000100 F/0000031 M"}},
      {"the other hemisphere", "PMGNWPL,4808.038,S,01135.000,E,0000545,M,HOME 1,Home sweet home,a", kHome, 15,
       {"HOME 1:differs latitude=4808.038 S/4808.038 N"}},
      {"the equator in either hemisphere", "PMGNWPL,0000.000,S,01135.000,E,0000545,M,HOME 1,,a",
       "PMGNWPL,0000.000,N,01135.000,E,0000545,M,HOME 1,,a", 15, {"HOME 1:equal"}},
      {"a name cut to the family's length", "PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,,b",
       "PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIEN,,b", 24, {"MARIENPL:differs name=MARIENPL/MARIEN"}},
      {"a name upper-cased by a family of upper-case names", "PMGNWPL,4808.246,N,01134.529,E,0000519,M,Home,,b",
       "PMGNWPL,4808.246,N,01134.529,E,0000519,M,HOME,,b", 19, {"Home:differs name=Home/HOME"}},
      {"the same upper-casing on a unit that keeps case is another waypoint",
       "PMGNWPL,4808.246,N,01134.529,E,0000519,M,Home,,b", "PMGNWPL,4808.246,N,01134.529,E,0000519,M,HOME,,b", 35,
       {"Home:missing"}},
      {"a comment cut, an icon replaced",
       "PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,A comment that is longer than the units take it,zz",
       "PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,A comment that is longer than the units take,a", 15,
       {"HOME 1:differs comment=A comment that is longer than the units take it/"
        "A comment that is longer than the units take icon=zz/a"}},
      {"a plain waypoint has no altitude, comment or icon to compare", "GPWPL,4808.04,N,01135.00,E,HOME 1", kHome,
       15, {"HOME 1:differs latitude=4808.04 N/4808.038 N"}},
      {"nothing on the unit", kHome, "PMGNWPL,4808.038,N,01135.000,E,0000545,M,OTHER,,a", 15, {"HOME 1:missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckReport report = Compare(BackupKind::Waypoints, {c.sent}, {c.unit}, c.typeId);
    EXPECT_EQ(Summary(report), c.expected);
    const CheckTally& t = report.Of(BackupKind::Waypoints);
    EXPECT_TRUE(t.checked);
    // The single waypoint sent must land in exactly one of the three counts.
    EXPECT_EQ(t.equal + t.differ + t.missing, 1);
    // One waypoint stands on each side, so either they pair and nothing is left over, or the sent
    // one is missing and the unit's one is extra.
    EXPECT_EQ(t.extra, c.expected[0].ends_with(":missing") ? 1 : 0) << "what the unit holds besides is extra";
    // A missing case also has one extra waypoint, yet one fault is expected: what the unit holds
    // besides does not count as a fault.
    EXPECT_EQ(report.Faults(), c.expected[0].ends_with(":equal") ? 0 : 1);
  }
}

TEST(Comparison, WaypointsSentTwiceOrAlreadyThereTakeTheEqualOneFirst) {
  // Shares the name HOME 1 with kHome but differs in position, altitude and comment, so the name
  // alone cannot tell which of the two belongs to the one sent.
  const std::string older = "PMGNWPL,4700.000,N,01100.000,E,0000100,M,HOME 1,old,a";
  // The unit kept an older HOME 1 beside the new one: the new one is equal,
  // the older extra, whichever order the unit sends them in.
  for (const auto& unit : {std::vector<std::string>{older, kHome}, std::vector<std::string>{kHome, older}}) {
    const CheckReport report = Compare(BackupKind::Waypoints, {kHome}, unit);
    EXPECT_EQ(Summary(report), std::vector<std::string>{"HOME 1:equal"});
    EXPECT_EQ(report.Of(BackupKind::Waypoints).extra, 1);
  }
  // Sent twice, the unit replaced the first by the second: the first is
  // missing, not compared with the second.
  const CheckReport replaced = Compare(BackupKind::Waypoints, {older, kHome}, {kHome});
  // Pairing strictly in sending order would give the older one the unit's only HOME 1 and leave
  // the new one missing. The equal pair has to be taken first, after which nothing is left for the
  // older.
  EXPECT_EQ(Summary(replaced), (std::vector<std::string>{"HOME 1:missing", "HOME 1:equal"}));
  // Two names the family cuts to one pair up in order of their fields.
  const CheckReport cut = Compare(BackupKind::Waypoints,
                                  {"PMGNWPL,4808.000,N,01134.000,E,0000519,M,MARIENPL,,b",
                                   "PMGNWPL,4809.000,N,01134.000,E,0000519,M,MARIENKI,,b"},
                                  {"PMGNWPL,4809.000,N,01134.000,E,0000519,M,MARIEN,,b",
                                   "PMGNWPL,4808.000,N,01134.000,E,0000519,M,MARIEN,,b"},
                                  24);
  // The unit's list is in the opposite order. Pairing by position in the list would set 4808.000
  // against 4809.000 and add a latitude difference to both items; with the name as the only
  // difference, the right ones were paired.
  EXPECT_EQ(Summary(cut), (std::vector<std::string>{"MARIENPL:differs name=MARIENPL/MARIEN",
                                                    "MARIENKI:differs name=MARIENKI/MARIEN"}));
}

TEST(Comparison, RoutesByNumberPointByPoint) {
  // Route 1 spread over two sentences: HOME 1 with icon a and MARIENPL with b in the first,
  // FRAUENK with c in the second. Points are numbered across the sentences, so FRAUENK is point 3.
  const std::vector<std::string> route = {"PMGNRTE,2,1,c,1,HOME 1,a,MARIENPL,b", "PMGNRTE,2,2,c,1,FRAUENK,c,"};
  const struct {
    const char* what;
    std::vector<std::string> unit;
    // Under 37 the unit's sentences hold names alone. Read as name and icon pairs, MARIENPL would
    // be taken for the icon of HOME 1.
    int typeId;
    // The number before the colon is the route's, written without leading zeros even where the
    // unit sends 01. A route of another length is reported by its point counts, as in points=3/2,
    // when the second sentence is lost.
    std::vector<std::string> expected;
  } cases[] = {
      {"the same route", route, 15, {"1:equal"}},
      {"another number form and a unit without route icons",
       {"PMGNRTE,2,1,c,01,HOME 1,MARIENPL", "PMGNRTE,2,2,c,01,FRAUENK"}, 37, {"1:equal"}},
      {"a point renamed and an icon changed", {"PMGNRTE,2,1,c,1,HOME 1,a,MARIEN,b", "PMGNRTE,2,2,c,1,FRAUENK,a,"},
       15, {"1:differs point 2 name=MARIENPL/MARIEN point 3 icon=c/a"}},
      {"a sentence of it lost", {"PMGNRTE,2,1,c,1,HOME 1,a,MARIENPL,b"}, 15, {"1:differs points=3/2"}},
      {"only another route", {"PMGNRTE,1,1,c,2,HOME 1,a"}, 15, {"1:missing"}},
      {"an older copy before the new one",
       {"PMGNRTE,1,1,c,1,OLD,a", route[0], route[1]}, 15, {"1:equal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Summary(Compare(BackupKind::Routes, route, c.unit, c.typeId)), c.expected);
  }
}

// Points made here share one position and differ in time, so Point(5) has the time 140505.00 and
// matches no point sent at 0, 10, 20, 30 or 40. The second must stay within two digits, and an
// empty date still leaves its comma in place.
std::string Point(int second, const char* alt = "00510", const char* date = "220603") {
  return "PMGNTRK,4809.162,N,01135.526,E," + std::string(alt) + ",M,1405" + (second < 10 ? "0" : "") +
         std::to_string(second) + ".00,A,," + date;
}

TEST(Comparison, TrackPointsInOrderWithRunsOfTheSameResult) {
  // Five points ten seconds apart, the same for every case; the expected point numbers count along
  // this list, not along the unit's.
  const std::vector<std::string> sent = {Point(0), Point(10), Point(20), Point(30), Point(40)};
  const struct {
    const char* what;
    std::vector<std::string> unit;
    // Neighbouring points with the same result share one entry, and a differing point shows its
    // own fields.
    std::vector<std::string> expected;
    // Unit points left without a partner. In the case aligned at the end, six points meet five
    // sent, so the unit's first, Point(5), is left over.
    int extra;
  } cases[] = {
      {"the same track, written otherwise and without dates",
       {"PMGNTRK,4809.1620,N,01135.526,E,510,M,140500,A", Point(10, "00510", ""), Point(20), Point(30), Point(40)},
       {"points 1-5:equal"}, 0},
      {"one point differs", {Point(0), Point(10, "00511"), Point(20), Point(30), Point(40)},
       {"point 1:equal", "point 2:differs altitude=00510 M/00511 M", "points 3-5:equal"}, 0},
      {"the unit kept only the first points", {Point(0), Point(10)}, {"points 1-2:equal", "points 3-5:missing"}, 0},
      {"older points before the restored ones", {Point(5), Point(15), Point(0), Point(10), Point(20), Point(30), Point(40)},
       {"points 1-5:equal"}, 2},
      {"no point matches: aligned at the end",
       {Point(5), Point(0, "00600"), Point(10, "00600"), Point(20), Point(30), Point(40)},
       {"point 1:differs altitude=00510 M/00600 M", "point 2:differs altitude=00510 M/00600 M", "points 3-5:equal"}, 1},
      {"an empty track", {}, {"points 1-5:missing"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckReport report = Compare(BackupKind::Track, sent, c.unit);
    EXPECT_EQ(Summary(report), c.expected);
    const CheckTally& t = report.Of(BackupKind::Track);
    // The text folds runs together but the tally does not: an empty track gives the single entry
    // "points 1-5:missing" and still counts five missing.
    EXPECT_EQ(t.equal + t.differ + t.missing, 5) << "points are counted one by one";
    EXPECT_EQ(t.extra, c.extra);
  }
}

TEST(Comparison, SentencesSortIntoTheirLists) {
  ListSentences lists;
  // The result tells whether the sentence belongs to one of the lists. Position and command
  // sentences further down are refused.
  EXPECT_TRUE(lists.AddSentence(S(kHome)));
  EXPECT_TRUE(lists.AddSentence(S("GPWPL,4808.04,N,01135.00,E,HOME 1")));
  EXPECT_TRUE(lists.AddSentence(S("PMGNRTE,1,1,c,1,HOME 1,a")));
  EXPECT_TRUE(lists.AddSentence(S(Point(0))));
  EXPECT_FALSE(lists.AddSentence(S("GPGGA,120000,4808.038,N,01135.000,E,1,05,1.5,545,M,,,,")));
  EXPECT_FALSE(lists.AddSentence(S("PMGNCMD,VERSION")));
  // Both waypoint forms, PMGNWPL and GPWPL, go into the same list, in the order they were added.
  EXPECT_EQ(lists.Of(BackupKind::Waypoints).size(), 2u);
  EXPECT_EQ(lists.Of(BackupKind::Waypoints)[1], S("GPWPL,4808.04,N,01135.00,E,HOME 1"));
  EXPECT_EQ(lists.Of(BackupKind::Routes).size(), 1u);
  // The stored text is the whole sentence, with "$" and checksum, just as it was handed in.
  EXPECT_EQ(lists.Of(BackupKind::Track)[0], S(Point(0)));
}

}  // namespace
}  // namespace trelkin
