// Field conversions between the unit's sentences and GPX: texts, names,
// positions, altitudes, times, icons and route sentence layouts.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gpx/family.h"
#include "gpx/geo.h"
#include "gpx/sentence.h"
#include "gpx/text.h"
#include "nmea/checksum.h"

namespace trelkin::gpx {
namespace {

// Checks the field conversions one function at a time, mostly with tables of an input and its
// expected result, where an empty result often stands for a refusal. Texts, names, numbers, times
// and icons come first, then whole sentences, which are split, parsed, made and parsed back using
// those pieces. The last two tests compare number reading and formatting with what the compiler
// and the standard library give for the same values.
TEST(Text, EscHexQuotingIsDecodedAndCorruptRunsDropped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"A\x1B" "2CB", "A,B"},
      {"\x1B" "2c", ","},                     // lower-case digits too
      {"X\x1B" "FF\x1B" "FF\x1B" "FFY", "XY"},  // a run of ESC FF
      {"X\xFF\xFFY", "XY"},                   // raw FF bytes
      {"A\x1BZZ", "AZZ"},                     // a stray ESC alone is dropped
      {"A\x1B", "A"},
      {"plain", "plain"},
  };
  // ESC and two hex digits become one byte, and a resulting FF is dropped like a raw one. Without
  // two hex digits only the ESC goes: "ZZ" stays.
  for (const auto& c : cases) EXPECT_EQ(DecodeEscHex(c.in), c.out) << c.in;
}

TEST(Text, VerbatimEscapeRoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Besides the string of all byte values: a backslash, which is the escape's own sign, valid
  // UTF-8, a lead byte with nothing after it, and the empty line.
  const std::string lines[] = {all, "$PMGNWPL,a\\b,\x1B" "2C*00", "caf\xC3\xA9 \xE2\x96\xA0", "\xC3", ""};
  for (const std::string& line : lines) {
    const std::string escaped = EscapeVerbatim(line);
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass for a
    // control character.
    for (const char c : escaped) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
    std::string back;
    ASSERT_TRUE(UnescapeVerbatim(escaped, back));
    EXPECT_EQ(back, line);
  }
  EXPECT_EQ(EscapeVerbatim("caf\xC3\xA9"), "caf\xC3\xA9");  // valid UTF-8 stays readable
  std::string out;
  // An escape cut short and an unknown letter after the backslash are refused, not taken as plain
  // text.
  EXPECT_FALSE(UnescapeVerbatim("\\x4", out));
  EXPECT_FALSE(UnescapeVerbatim("\\q", out));
}

TEST(Text, DisplayTextIsValidUtf8WithoutControls) {
  EXPECT_EQ(DisplayText("M\x81nchen"), "M\xC2\x81nchen");      // a stray byte read as Latin-1
  EXPECT_EQ(DisplayText("a\tb\x1B" "c\x7F"), "abc");
  EXPECT_EQ(DisplayText("\xE2\x96\xA0"), "\xE2\x96\xA0");
  // ED A0 80 would encode U+D800. As it is not valid UTF-8, each byte is read as Latin-1 by
  // itself: ED gives C3 AD, A0 gives C2 A0, 80 gives C2 80.
  EXPECT_EQ(DisplayText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // a surrogate is not UTF-8
}

TEST(Text, NamesFollowTheFamilyRules) {
  const UnitRules f315 = RulesForFamily(Family::F315), f330 = RulesForFamily(Family::F330);
  const struct {
    // A reference, so the two rule sets above must outlive the table.
    const UnitRules& rules;
    std::string in, out;
    // replaced is set when characters were exchanged or dropped, cut when the name was too long.
    // Changing to upper case counts as neither, as "Home 1" shows.
    bool replaced, cut;
  } cases[] = {
      {f315, "Home 1", "HOME 1", false, false},
      {f315, "Marienplatz", "MARIEN", false, true},
      {f315, "M\xC3\xBCnchen Hbf", "MUENCH", true, true},
      {f315, "A,B;C", "A BC", true, false},
      {f315, "  x__y  ", "X Y", true, false},
      {f315, "Caf\xC3\xA9 #1", "CAFE 1", true, false},
      {f330, "Marienplatz", "Marienpl", false, true},
      {f330, "A#1 (x)", "A#1 (x)", false, false},
      {f330, "a,b*c$d", "a bcd", true, false},
      {f330, "\xE6\x9D\xB1\xE4\xBA\xAC", "", true, false},  // nothing storable is left
      {f330, "Stra\xC3\x9F" "e", "Strasse", true, false},
  };
  // "A,B;C" becomes "A BC": the comma turns into a space and the semicolon vanishes. Runs of
  // spaces shrink to one and the ends are trimmed, so "  x__y  " gives "X Y". Letters with accents
  // are spelled out before the cut: "München Hbf" is first MUENCHEN HBF, then MUENCH.
  for (const auto& c : cases) {
    const Reduced r = UnitName(c.rules, c.in);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_EQ(r.replaced, c.replaced) << c.in;
    EXPECT_EQ(r.cut, c.cut) << c.in;
  }
}

TEST(Text, CommentsNeverCarryACommaAndAreCut) {
  const Reduced r = UnitComment("One, two, three, four, five, six, seven, eight, nine, ten");
  // The comma separates the fields of a sentence, so one left in a comment would shift the icon
  // after it.
  EXPECT_EQ(r.text.find(','), std::string::npos);
  EXPECT_EQ(r.text.size(), kMaxComment);
  EXPECT_TRUE(r.cut);
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(UnitComment("Home sweet home").text, "Home sweet home");
}

TEST(Geo, DegreesAndMinutes) {
  const struct {
    std::string value, hemisphere;
    bool latitude, ok;
    // South and west are negative. Latitudes have two digits of degrees and longitudes three,
    // followed by two digits of minutes; "480803.8" is refused for having too many digits before
    // the point.
    double degrees;
  } cases[] = {
      {"4808.038", "N", true, true, 48 + 8.038 / 60},
      {"01135.000", "E", false, true, 11 + 35.0 / 60},
      {"4917.160", "S", true, true, -(49 + 17.16 / 60)},
      {"12310.640", "W", false, true, -(123 + 10.64 / 60)},
      {"0000.000", "N", true, true, 0},
      {"4860.000", "N", true, false, 0},   // minutes past 59
      {"9100.000", "N", true, false, 0},   // past the pole
      {"48O8.038", "N", true, false, 0},
      {"4808.038", "E", true, false, 0},   // a longitude's hemisphere
      {"", "N", true, false, 0},
      {"480803.8", "N", true, false, 0},
  };
  for (const auto& c : cases) {
    double d = 99;
    EXPECT_EQ(ParseDegMin(c.value, c.hemisphere, c.latitude, d), c.ok) << c.value;
    if (c.ok) {
      // The expected value is computed here in its own way, so the last bits may differ.
      EXPECT_NEAR(d, c.degrees, 1e-12) << c.value;
    }
  }
  std::string value;
  char h = 0;
  FormatDegMin(48 + 8.038 / 60, true, value, h);
  EXPECT_EQ(value + h, "4808.038N");
  // 59.9996 minutes round to 60.000 at three decimals, which must carry into the degrees:
  // 01200.000, not 01160.000.
  FormatDegMin(-(11 + 59.9996 / 60), false, value, h);  // rounds into the next degree
  EXPECT_EQ(value + h, "01200.000W");
}

TEST(Geo, AltitudesInMetres) {
  double m = 0;
  ASSERT_TRUE(ParseAltitude("0001000", "F", m));
  EXPECT_NEAR(m, 304.8, 1e-9);
  ASSERT_TRUE(ParseAltitude("-00012", "M", m));
  EXPECT_EQ(m, -12);
  EXPECT_FALSE(ParseAltitude("00x1", "M", m));
  EXPECT_FALSE(ParseAltitude("0001", "K", m));
  EXPECT_EQ(FormatAltitude(545.4, 7), "0000545");
  // The width includes the minus sign: -12.6 rounds to -13 and leaves room for four digits.
  EXPECT_EQ(FormatAltitude(-12.6, 5), "-0013");
  // A value too large for the field is held at the largest one that fits, 99999 or, with the sign
  // taking a place, -9999, so the field never grows wider.
  EXPECT_EQ(FormatAltitude(1e9, 5), "99999");
  EXPECT_EQ(FormatAltitude(5e40, 5), "99999");  // past any integer: was "-9999"
  EXPECT_EQ(FormatAltitude(-5e40, 5), "-9999");
  EXPECT_EQ(FormatAltitude(-9999.4, 5), "-9999");
}

TEST(Geo, UnitTimesAndIsoTimes) {
  // Two-digit years fall on both sides of 2000: 99 is 1999, while 03 and 24 are 2003 and 2024. A
  // fraction of zero is left out and .50 is written .5. An empty iso means the conversion must be
  // refused.
  const struct {
    std::string time, date, iso;
  } toIso[] = {
      {"140500.00", "220603", "2003-06-22T14:05:00Z"},
      {"235959.50", "311299", "1999-12-31T23:59:59.5Z"},
      {"000000", "290224", "2024-02-29T00:00:00Z"},
      {"140500.00", "290223", ""},  // no 29 February in 2023
      {"250000.00", "220603", ""},
      {"140500.00", "", ""},
  };
  for (const auto& c : toIso) {
    std::string iso;
    EXPECT_EQ(UnitTimeToIso(c.time, c.date, iso), !c.iso.empty()) << c.time << " " << c.date;
    if (!c.iso.empty()) {
      EXPECT_EQ(iso, c.iso);
    }
  }
  // The unit stores UTC, so an offset is taken off: 00:30 on 1 March at +01:00 is 23:30 on 29
  // February 2024, and 23:30 at -01:00 on the last day of 1999 falls in 2000. Hundredths are cut,
  // not rounded: .257 gives .25. An empty time means a refusal.
  const struct {
    std::string iso, time, date;
  } fromIso[] = {
      {"2003-06-22T14:05:00Z", "140500.00", "220603"},
      {"2003-06-22T14:05:00.257Z", "140500.25", "220603"},
      {"2024-03-01T00:30:00+01:00", "233000.00", "290224"},  // back over a leap day
      {"1999-12-31T23:30:00-01:00", "003000.00", "010100"},
      {"2003-06-22T14:05:00", "140500.00", "220603"},       // no zone: UTC
      {" 2003-06-22T14:05:00Z\n", "140500.00", "220603"},
      {"2003-06-22", "", ""},
      {"2003-13-01T00:00:00Z", "", ""},
      {"2003-06-22T14:05:00+1", "", ""},
  };
  for (const auto& c : fromIso) {
    std::string time, date;
    EXPECT_EQ(IsoToUnitTime(c.iso, time, date), !c.time.empty()) << c.iso;
    if (!c.time.empty()) {
      EXPECT_EQ(time + " " + date, c.time + " " + c.date) << c.iso;
    }
  }
}

TEST(Family, TypeIdsChooseRulesAndIcons) {
  // The families do not divide at one number: 30 belongs to the 330 family, 31 to the 315 family
  // and 33 to the 330 family again. Ids as far apart as 0 and 200 come out as 315.
  for (const int id : {19, 24, 25, 31, 10, 11, 15, 0, 200}) EXPECT_EQ(FamilyForTypeId(id), Family::F315) << id;
  for (const int id : {30, 33, 35, 37, 46, 110, 111}) EXPECT_EQ(FamilyForTypeId(id), Family::F330) << id;
  // Whether routes carry icons depends on the type id, not on the family alone.
  EXPECT_FALSE(RulesForTypeId(37).routeIcons);
  EXPECT_TRUE(RulesForTypeId(36).routeIcons);
  // Asserted first because the next line dereferences the result. "330" is read as a family, "37"
  // as a type id.
  ASSERT_TRUE(ParseUnit("330"));
  EXPECT_EQ(ParseUnit("330")->maxName, 8u);
  EXPECT_EQ(ParseUnit("37")->typeId, 37);
  EXPECT_FALSE(ParseUnit("meridian"));
  EXPECT_FALSE(ParseUnit("-1"));
  EXPECT_FALSE(ParseUnit(""));

  EXPECT_EQ(IconName(Family::F315, "m"), "house");
  EXPECT_EQ(IconName(Family::F330, "ap"), "zoo");
  EXPECT_EQ(IconName(Family::F330, "aq"), "crossed square");  // unknown: the first icon
  EXPECT_EQ(IconName(Family::F315, "u"), "filled circle");
  // A missing code is named like the first icon too, so a name always comes back.
  EXPECT_EQ(IconName(Family::F315, ""), "filled circle");
}

TEST(Family, SymbolNamesMapToIconCodes) {
  const struct {
    Family family;
    std::string symbol, code;
  } cases[] = {
      {Family::F315, "house", "m"},          {Family::F330, "House", "c"},
      {Family::F330, "hunting/fishing", "s"}, {Family::F330, "Bank", "g"},
      {Family::F315, "Flag, Blue", "n"},     {Family::F330, "Campground", "j"},
      {Family::F315, "Gas Station", "s"},    {Family::F330, "Residence", "c"},
      {Family::F330, "Restaurant", "ac"},    {Family::F315, "Anchor", "q"},
      {Family::F330, "Fishing Area", "s"},   {Family::F330, "no such thing", ""},
      {Family::F315, "", ""},
  };
  // Case does not matter, and symbol names used by other programs lead to the nearest icon:
  // "Residence" gets the same code as "House". An unknown or empty symbol gives an empty code,
  // which leaves the choice of a default to the caller.
  for (const auto& c : cases) EXPECT_EQ(IconCode(c.family, c.symbol), c.code) << c.symbol;
}

// A failed split marks the test as failed but still returns what was filled in, so the caller goes
// on.
SplitLine Split(const std::string& sentence) {
  SplitLine s;
  std::string problem;
  EXPECT_TRUE(SplitSentence(sentence, s, problem)) << sentence << ": " << problem;
  return s;
}

// Flattens a route into one string for comparison: the route name in brackets if there is one,
// then "name/icon " for each point. A point without an icon leaves the slash bare, as in "HOME 1/
// ".
std::string Names(const RouteRecord& r) {
  std::string out = r.routeName.empty() ? "" : "[" + r.routeName + "]";
  for (const RoutePoint& p : r.points) out += p.name + "/" + p.icon + " ";
  return out;
}

TEST(Sentence, RouteLayouts) {
  const struct {
    std::string body;
    // Only a hint to ParseRoute, which still looks at the fields. With icons expected, "HOME
    // 1,MARIENPL" is read as two names because MARIENPL is no icon code, and in "Lake tour,HOME
    // 1,a" the first field is the route's name. A trailing empty field and "<<>>" add no point.
    bool withIcons;
    std::string names;
  } cases[] = {
      {"$PMGNRTE,3,1,c,1,HOME 1,a,MARIENPL,b*", true, "HOME 1/a MARIENPL/b "},
      {"$PMGNRTE,3,3,c,1,CHIN TWR,f,*", true, "CHIN TWR/f "},
      {"$PMGNRTE,2,2,c,1,CHIN TWR,f,<<>>,*", true, "CHIN TWR/f "},
      {"$PMGNRTE,2,2,c,1,CHIN TWR,f,<<>>*", true, "CHIN TWR/f "},
      {"$PMGNRTE,1,1,c,1,HOME 1,MARIENPL*", true, "HOME 1/ MARIENPL/ "},  // no icons after all
      {"$PMGNRTE,1,1,c,1,HOME 1,MARIENPL,FRAUENK*", false, "HOME 1/ MARIENPL/ FRAUENK/ "},
      {"$PMGNRTE,1,1,c,1,HOME 1*", true, "HOME 1/ "},
      {"$PMGNRTE,1,1,c,1,Lake tour,HOME 1,a*", true, "[Lake tour]HOME 1/a "},
  };
  for (const auto& c : cases) {
    RouteRecord r;
    std::string problem;
    ASSERT_TRUE(ParseRoute(Split(WithChecksum(c.body)), c.withIcons, r, problem)) << c.body << problem;
    EXPECT_EQ(Names(r), c.names) << c.body;
  }
}

TEST(Sentence, DamageIsNamed) {
  const struct {
    std::string line, problem;
  } cases[] = {
      {"$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a*18", "bad checksum"},
      {"$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a", "no checksum"},
      {WithChecksum("$PMGNWPL,4808.038,N,01135.000,E*"), "too few fields"},
      {WithChecksum("$PMGNWPL,48x8.038,N,01135.000,E,0000545,M,HOME 1,,a*"), "bad position"},
      {WithChecksum("$PMGNTRK,4808.038,N,01135.000,E,00x45,M,140500.00,A,,220603*"), "bad altitude"},
      {WithChecksum("$PMGNRTE,2,3,c,1,A,a*"), "bad route numbering"},
  };
  for (const auto& c : cases) {
    SplitLine s;
    std::string problem;
    bool ok = SplitSentence(c.line, s, problem);
    // Checksum faults are found while splitting; the other faults only appear when the parser for
    // that kind of sentence reads the fields.
    if (ok) {
      WaypointRecord w;
      TrackRecord t;
      RouteRecord r;
      switch (KindOf(s.address)) {
        case SentenceKind::Waypoint: ok = ParseWaypoint(s, w, problem); break;
        case SentenceKind::Track: ok = ParseTrack(s, t, problem); break;
        case SentenceKind::Route: ok = ParseRoute(s, true, r, problem); break;
        // ok stays true here, so a table line of an unknown kind fails the test instead of passing
        // unread.
        case SentenceKind::Other: break;
      }
    }
    EXPECT_FALSE(ok) << c.line;
    EXPECT_EQ(problem, c.problem) << c.line;
  }
}

TEST(Sentence, MadeSentencesParseBack) {
  const std::string wpl = WaypointSentence(-33.5, 151.25, 12.4, "HOME", "Hi", "m");
  // -33.5 becomes 3330.000,S and 151.25 becomes 15115.000,E. The altitude 12.4 is rounded and
  // filled to seven digits; the track sentence below uses five.
  EXPECT_EQ(wpl, WithChecksum("$PMGNWPL,3330.000,S,15115.000,E,0000012,M,HOME,Hi,m*"));
  const std::string trk = TrackSentence(48.5, -0.5, 510, "140500.00", "220603");
  EXPECT_EQ(trk, WithChecksum("$PMGNTRK,4830.000,N,00030.000,W,00510,M,140500.00,A,,220603*"));
  EXPECT_EQ(RouteSentence(2, 1, 3, {{"A", "a"}, {"B", "b"}}, true), WithChecksum("$PMGNRTE,2,1,c,3,A,a,B,b*"));
  // With the last argument false the point's icon is left out although it has one.
  EXPECT_EQ(RouteSentence(1, 1, 3, {{"A", "a"}}, false), WithChecksum("$PMGNRTE,1,1,c,3,A*"));
  // Fields count from 0 at the address, so 8 is the comment. The checksum is made again for the
  // changed text.
  EXPECT_EQ(WithField(wpl, 8, ""), WithChecksum("$PMGNWPL,3330.000,S,15115.000,E,0000012,M,HOME,,m*"));
}

// Numbers with more digits than the exact fast path takes are read whole,
// however many digits they have (a long run of them once overflowed).
TEST(Geo, DecimalsWithManyDigitsAreReadWhole) {
  double v = 0;
  ASSERT_TRUE(ParseDecimal("48.1339666666666666666666", v));
  EXPECT_DOUBLE_EQ(v, 48.1339666666666666666666);
  // The whole part is beyond the range of a 64-bit integer, so gathering its digits in one would
  // wrap.
  ASSERT_TRUE(ParseDecimal("-56666666666666666666.5", v));
  EXPECT_DOUBLE_EQ(v, -56666666666666666666.5);
  ASSERT_TRUE(ParseDecimal("11.58", v));
  EXPECT_DOUBLE_EQ(v, 11.58);
}

// Fixed decimals are formatted without to_chars where that is safe; the
// digits must be to_chars' own for every value: positions made from the
// unit's thousandths of a minute, values at and next to rounding ties,
// signs of zero, and large, tiny and non-finite values.
TEST(Geo, FixedDecimalsAreThoseOfToChars) {
  std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 1e-9, -1e-9, 0.00000005, 1.00000005,
                                179.99999995, 1e11, 1e12, 1099511.6277760, 1e300, -1e-300,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  // A fixed seed, so a failing value turns up again in the next run.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    const long long thousandths = static_cast<long long>(random() % 10800000);  // up to 180 degrees
    // For example 2888038 thousandths are 48 whole degrees and 8.038 minutes.
    const double degrees = static_cast<double>(thousandths / 60000) + static_cast<double>(thousandths % 60000) / 1000.0 / 60;
    values.push_back(i % 2 ? -degrees : degrees);
    // The shift leaves 53 bits, which a double holds exactly; the power of two then spreads the
    // values from very large to very small.
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 90)));
    const double tie = static_cast<double>(random() % 100000000) + 0.5;  // a tie at some number of decimals
    // 12345678.5 / 1e7 is 1.23456785, halfway between two values at seven decimals. The division
    // itself may round, so the neighbours on both sides are tried as well.
    values.push_back(tie / 1e7);
    values.push_back(std::nextafter(tie / 1e7, 0.0));
    values.push_back(std::nextafter(tie / 1e7, 1e9));
  }
  for (const double value : values) {
    for (int decimals = 0; decimals <= 12; ++decimals) {
      // Large enough for 1e300, which takes 301 digits before the point and up to 12 after it.
      char buffer[400];
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
      ASSERT_EQ(ec, std::errc());
      // The text already there must survive, as AppendFixed adds to the string.
      std::string ours = "x";
      AppendFixed(ours, value, decimals);
      // to_chars writes no terminating zero, so the end it returns bounds the string.
      ASSERT_EQ(ours, "x" + std::string(buffer, end)) << "value " << value << ", " << decimals << " decimals";
    }
  }
}

}  // namespace
}  // namespace trelkin::gpx
