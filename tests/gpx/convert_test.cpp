// Whole conversions through the library, on small files: lossless round
// trips, what foreign GPX becomes under the unit's rules, the limits, and
// the errors with their places.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "conversions.h"
#include "support/gpx_fixtures.h"
#include "nmea/checksum.h"

namespace trelkin::gpx {
namespace {

// Builds small backups and GPX documents as strings, sends them through Export and Import in a
// fresh temporary folder, and compares the text, warnings, counts and errors that come back. The
// helpers supply line ends, checksums and the GPX frame, so a case states only what matters to it.
// Some tests feed the output of Export into Import, with or without an edit between, to show when
// a sentence returns byte for byte and when it is made anew from its GPX fields.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The body comes without its '*', which is added here because WithChecksum expects it at the end
// and puts the digits after it.
std::string S(const std::string& body) { return WithChecksum(body + "*"); }

// The checksum digits in lower case, as some units send them.
std::string Lower(std::string sentence) {
  // Only the last two characters, the checksum digits, are touched, so *1A becomes *1a. The
  // sentence must have at least two characters, or size() - 2 would wrap around.
  for (std::size_t i = sentence.size() - 2; i < sentence.size(); ++i)
    if (sentence[i] >= 'A' && sentence[i] <= 'F') sentence[i] = static_cast<char>(sentence[i] - 'A' + 'a');
  return sentence;
}

std::string Gpx(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
         body + "\n</gpx>\n";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Only the leftover temporary and scratch files would be dot files.
void ExpectNoStrayFiles(const TempDir& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(RoundTrip, ExportThenImportGivesTheSameBytes) {
  // The literals are split after \x1B because a hex escape takes in each hex digit that follows:
  // "\x1B2C" would be read as one character too large for a char, not as ESC, '2', 'C'.
  const std::string backups[] = {
      // A whole backup as the program writes it, with the unit's quirks.
      Lines({"; WAYPOINT backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026", "; GPS Unit: SIM 315[37] 2.30.",
             S("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME\x1B" "2C1,Ho\x1B" "2Cme \\ sweet,a"),
             Lower(S("$PMGNWPL,4808.246,N,01134.529,E,0001700,F,MARIENPL,,b")),
             S("$GPWPL,4808.317,N,01134.400,E,FRAUENK"),
             S("$PMGNWPL,4808.317,N,01134.400,E,0000520,M, CAFE ,,c"),  // spaces the unit stored
             "! a message for whoever restores this",
             "; ROUTE backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026", "; GPS Unit: SIM 315[37] 2.30.",
             S("$PMGNRTE,2,1,c,1,HOME\x1B" "2C1,MARIENPL"), S("$PMGNRTE,2,2,c,1,FRAUENK"),
             "; TRACK backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026", "; GPS Unit: SIM 315[37] 2.30.",
             S("$PMGNTRK,4809.162,N,01135.526,E,00510,M,140500.00,A,,220603"),
             S("$PMGNTRK,4809.172,N,01135.528,E,00511,M,140510.00,A"),
             S("$PMGNTRK,4809.180,N,01135.529,E,00510,M,140520.00,A,,220603"),  // made again from its fields
             S("$PMGNTRK,4809.180,N,01135.529,E,01000,F,140530.00,A,,220603"),
             S("$PMGNCMD,END"), "; the end", ""}),
      // Lists empty, only header lines.
      Lines({"; WAYPOINT backup created by Trelkin 1.00\xC3\x9F on Mon, 06.03.2000", "; GPS Unit: X[19] 1.0.",
             "; WAYPOINT list empty"}),
  };
  for (const std::string& backup : backups) {
    TempDir dir;
    const Outcome e = Export(dir, backup);
    ASSERT_TRUE(e.ok) << e.error;
    // The message is evaluated only when the expectation fails, so warnings[0] exists whenever it
    // is read.
    EXPECT_TRUE(e.warnings.empty()) << e.warnings[0];
    const Outcome i = Import(dir, {e.out});
    ASSERT_TRUE(i.ok) << i.error;
    // Lower-case checksum digits, padded names, altitudes in feet and plain comment lines cannot
    // be told from the GPX fields alone; equal bytes mean the GPX carried the original lines
    // along.
    EXPECT_EQ(i.out, backup);
    // Only the track point that its GPX fields give back exactly goes without its sentence.
    if (Contains(backup, ",140520.00,")) {
      // The closing trkpt tag straight after the time shows that no copy of the sentence follows
      // this point.
      EXPECT_TRUE(Contains(e.out, "<time>2003-06-22T14:05:20Z</time></trkpt>"));
      EXPECT_FALSE(Contains(e.out, ",140520.00,"));
      // 1000 feet becomes 304.8 m in GPX, and a sentence made from that would be in metres, so
      // this one has to travel as it was.
      EXPECT_TRUE(Contains(e.out, ",140530.00,"));  // in feet: not made again exactly
    }
    // Restored lines count as no change, even the names with spaces around them that the rules
    // would otherwise trim.
    EXPECT_TRUE(i.imported.changes.empty());
  }
}

TEST(Export, FieldsIconsAndPlaces) {
  TempDir dir;
  const Outcome r = Export(dir, Lines({"; WAYPOINT backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026",
                                   "; GPS Unit: METER [X][37] 4.03.",
                                   S("$PMGNWPL,4808.038,S,01135.000,W,0001000,F,A\x1B" "2CB,x < y & z,ac"),
                                   "$PMGNWPL,4808.038,N,01135.000,E,0000545,M,BAD,,a*00",
                                   S("$PMGNWPL,48x8,N,01135.000,E,0000545,M,BAD,,a"),
                                   S("$PMGNRTE,1,1,c,7,A\x1B" "2CB,NOWHERE"),
                                   S("$PMGNTRK,4809.162,N,01135.526,E,00510,M,235959.50,A,,311299")}));
  ASSERT_TRUE(r.ok) << r.error;
  // Only the last bracket holds the type number; [X] stays part of the unit's name, and the full
  // stop ending the header line is not part of the revision.
  EXPECT_TRUE(Contains(r.out, "<desc>GPS unit METER [X], type 37, revision 4.03</desc>")) << r.out;
  // The header gives a day without a time, so the file's time is midnight of that day.
  EXPECT_TRUE(Contains(r.out, "<time>2026-12-22T00:00:00Z</time>"));
  // South and west turn negative: 4808.038 S is -(48 + 8.038 / 60) = -48.1339667, and 01135.000 W
  // is -(11 + 35 / 60) = -11.5833333.
  EXPECT_TRUE(Contains(r.out, "<wpt lat=\"-48.1339667\" lon=\"-11.5833333\">"));
  // 1000 feet times 0.3048.
  EXPECT_TRUE(Contains(r.out, "<ele>304.8</ele>"));
  EXPECT_TRUE(Contains(r.out, "<name>A,B</name>"));
  EXPECT_TRUE(Contains(r.out, "<cmt>x &lt; y &amp; z</cmt>"));
  EXPECT_TRUE(Contains(r.out, "<sym>restaurant</sym>"));  // table 330 for type 37
  EXPECT_TRUE(Contains(r.out, "<number>7</number>"));
  EXPECT_TRUE(Contains(r.out, "<time>1999-12-31T23:59:59.5Z</time>"));
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0], "in.wpt:4: damaged sentence skipped (bad checksum)");
  EXPECT_EQ(r.warnings[1], "in.wpt:5: damaged sentence skipped (bad position)");
  EXPECT_EQ(r.warnings[2],
            "in.wpt:6: route 7: no waypoint named \"NOWHERE\" in the backup; the point is kept without its position");
  EXPECT_EQ(r.exported.waypoints, 1);
  EXPECT_EQ(r.exported.routePoints, 2);
  EXPECT_EQ(r.exported.skipped, 2);
}

TEST(Export, FilesThatAreNoBackups) {
  const struct {
    std::string content, error;
  } cases[] = {
      {"", "in.wpt: the file is empty"},
      {"\r\n  \r\n", "in.wpt: the file is empty"},
      {"\r\n<?xml version=\"1.0\"?>\r\n", "in.wpt:2: not a Trelkin backup (its lines begin with ';' or '$')"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome r = Export(dir, c.content);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // Export had already opened out.gpx for writing, so this also checks that abandoning the
    // output leaves nothing behind under its final name.
    EXPECT_FALSE(dir.Exists("out.gpx"));
    ExpectNoStrayFiles(dir);
  }
}

TEST(Import, ForeignGpxFollowsTheUnitRules) {
  TempDir dir;
  // GPX 1.0 with an entity, CDATA and a foreign namespace; GPX 1.1 with a
  // prefix for its namespace.
  const auto foreign = testing_support::ForeignGpx();
  const std::string& v10 = foreign.at(0).second;
  const std::string& v11 = foreign.at(1).second;
  const Outcome r = Import(dir, {v10, v11});
  ASSERT_TRUE(r.ok) << r.error;
  // The second name that shortens to MUENCH becomes MUENC1: the digit takes the place of the last
  // letter, so the name stays within six characters. The route's three points are spread over two
  // sentences, two in the first and one in the second. SUMMIT is added once as a waypoint although
  // the route visits it twice.
  EXPECT_EQ(r.out, Lines({"; created",
                          "; Rules: 315 family (names of up to 6 characters, upper case, icons of table 315)",
                          S("$PMGNWPL,4806.000,N,01130.000,E,0000520,M,MUENCH,Main station,s"),
                          S("$PMGNWPL,4812.000,N,01136.000,E,0000000,M,MUENC1,,a"),
                          S("$PMGNWPL,4818.000,N,01142.000,E,0000000,M,WPT1,,a"),
                          S("$PMGNWPL,4700.000,N,01100.000,E,0000000,M,SUMMIT,,f"),
                          S("$PMGNRTE,2,1,c,1,MUENCH,s,SUMMIT,f"), S("$PMGNRTE,2,2,c,1,SUMMIT,f"),
                          S("$PMGNTRK,0100.000,N,00200.000,E,00000,M,140500.00,A,,220603"),
                          S("$PMGNTRK,0300.000,N,00400.000,E,00010,M,,A,,")}));
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "in0.gpx:7:2: waypoint without a valid lat and lon skipped");
  // As a map, a kind that was not reported reads as 0 and fails its expectation below.
  std::map<std::string, long> changes(r.imported.changes.begin(), r.imported.changes.end());
  EXPECT_EQ(changes["names shortened"], 2);
  EXPECT_EQ(changes["names changed to be unique"], 1);
  EXPECT_EQ(changes["names made up for waypoints without one"], 1);
  EXPECT_EQ(changes["icons defaulted (symbol not known to the unit)"], 1);
  EXPECT_EQ(changes["route points added as waypoints"], 1);
  EXPECT_EQ(changes["track points without a time"], 1);
  EXPECT_EQ(changes["points without a valid position skipped"], 1);
}

TEST(Import, TheOtherFamilyAndRoutesWithoutIcons) {
  TempDir dir;
  const std::string gpx = Gpx("<wpt lat=\"0\" lon=\"0\"><name>Marienplatz</name><sym>Restaurant</sym></wpt>"
                              "<rte><rtept lat=\"0\" lon=\"0\"><name>Marienplatz</name></rtept></rte>");
  Outcome r = Import(dir, {gpx}, "330");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(Contains(r.out, S("$PMGNWPL,0000.000,N,00000.000,E,0000000,M,Marienpl,,ac"))) << r.out;
  EXPECT_TRUE(Contains(r.out, S("$PMGNRTE,1,1,c,1,Marienpl,ac"))) << r.out;
  r = Import(dir, {gpx}, "37");
  // Type 37 keeps the names of the 330 family but stores routes without icons, so the same point
  // loses the "ac" it had under plain 330.
  EXPECT_TRUE(Contains(r.out, S("$PMGNRTE,1,1,c,1,Marienpl"))) << r.out;
  EXPECT_TRUE(Contains(r.out, "; Rules: unit type 37, 330 family")) << r.out;
}

// The first commented waypoints carry the comment "c". Names P0, P1 and so on are unique and short
// enough for either family, so neither shortening nor renaming adds to the reported changes.
std::string Waypoints(int count, int commented) {
  std::string body;
  for (int i = 0; i < count; ++i)
    body += "<wpt lat=\"1\" lon=\"" + std::to_string(i * 0.001) + "\"><name>P" + std::to_string(i) + "</name>" +
            (i < commented ? "<cmt>c</cmt>" : "") + "</wpt>\n";
  return Gpx(body);
}

TEST(Import, LimitsStopUnlessTruncated) {
  // Each limit is met exactly once and then passed by one: 500 waypoints with 200 comments go
  // through, 501 or 201 do not. An empty error means the import must succeed.
  const struct {
    int waypoints, commented;
    std::string error;
    std::vector<std::string> dropped;
  } cases[] = {
      {500, 200, "", {}},
      {501, 0,
       "501 waypoints (route points that are not waypoints included), more than the 500 a unit takes in one transfer; "
       "nothing written (--truncate keeps the first 500)",
       {"waypoints dropped (--truncate)"}},
      {300, 201,
       "201 waypoints with a comment, more than the 200 a unit takes in one transfer; nothing written (--truncate "
       "drops the comments past the 200th)",
       {"comments dropped (--truncate)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waypoints);
    TempDir dir;
    const std::string gpx = Waypoints(c.waypoints, c.commented);
    Outcome r = Import(dir, {gpx});
    EXPECT_EQ(r.ok, c.error.empty());
    EXPECT_EQ(r.error, c.error);
    if (!c.error.empty()) {
      EXPECT_FALSE(dir.Exists("out.wpt"));
      ExpectNoStrayFiles(dir);
      // The same input again with truncate set. Each failing case is one over its limit, so
      // exactly one item of the named kind is dropped.
      r = Import(dir, {gpx}, "", true);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.imported.waypoints, 500 < c.waypoints ? 500 : c.waypoints);
      std::map<std::string, long> changes(r.imported.changes.begin(), r.imported.changes.end());
      for (const std::string& kind : c.dropped) EXPECT_EQ(changes[kind], 1) << kind;
      int comments = 0;
      // ",c,a*" is the comment followed by the default icon at the end of a waypoint sentence.
      // Moving at past each match keeps find from returning the same one for ever.
      std::size_t at = 0;
      while ((at = r.out.find(",c,a*", at)) != std::string::npos) ++comments, ++at;
      EXPECT_LE(comments, 200);
    }
  }
}

TEST(Import, BadFilesNameThePlace) {
  const struct {
    std::string content, error;
  } cases[] = {
      {"", "in0.gpx: the file is empty"},
      {"<?xml version=\"1.0\"?>\n<gpx>\n <wpt lat=\"1\" lon=\"2\">\n</gpx>\n", "in0.gpx:4:3: malformed XML: mismatched tag"},
      {"<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"/>\n",
       "in0.gpx:2:1: not a GPX file (the root element is <kml>)"},
      {"<gpx xmlns=\"urn:other\"/>", "in0.gpx:1:1: not a GPX file (the root element is <gpx>)"},
      {"plain text\n", "in0.gpx:1:1: malformed XML: syntax error"},
      {"<!DOCTYPE gpx [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><gpx><wpt lat=\"1\" lon=\"2\"><name>&x;</name></wpt></gpx>",
       ""},  // an external entity is never read
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A good file goes first, so a failure in the second must still stop the whole import and name
    // the second file.
    const Outcome r = Import(dir, {Gpx("<wpt lat=\"1\" lon=\"1\"/>"), c.content});
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << r.error;
      // The passwd file of a Unix system normally has an entry beginning "root:", which would show
      // up in the waypoint's name had the entity been read.
      EXPECT_FALSE(Contains(r.out, "root:"));
      continue;
    }
    EXPECT_FALSE(r.ok);
    // The table writes its messages for in0.gpx; the first three characters are exchanged because
    // the bad file is the second input here.
    EXPECT_EQ(r.error, std::string(c.error).replace(0, 3, "in1"));
    EXPECT_FALSE(dir.Exists("out.wpt"));
    ExpectNoStrayFiles(dir);
  }
  TempDir dir;
  // A root element without a namespace is accepted, unlike one in a foreign namespace. The file is
  // read to its end and fails only because its one point has no usable position.
  const Outcome r = Import(dir, {"<gpx><wpt lat=\"x\" lon=\"1\"/></gpx>"});
  EXPECT_EQ(r.error, "nothing to import: no waypoint, route or track point with a position in in0.gpx");
  EXPECT_FALSE(dir.Exists("out.wpt"));
}

TEST(Import, EditedPointsAreConvertedNotCopied) {
  TempDir dir;
  const std::string backup = Lines({S("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home,m"),
                                    S("$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,,b")});
  const Outcome e = Export(dir, backup);
  ASSERT_TRUE(e.ok);
  std::string edited = e.out;
  // 21 is the length of "<name>MARIENPL</name>". Only the name changes; whatever else the GPX
  // holds for this waypoint stays as exported.
  edited.replace(edited.find("<name>MARIENPL</name>"), 21, "<name>Rathaus</name>");
  const Outcome i = Import(dir, {edited});
  ASSERT_TRUE(i.ok) << i.error;
  EXPECT_TRUE(Contains(i.out, Lines({S("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home,m")})));
  // The edited name wins over the exported sentence and is cut to six capitals for the default 315
  // family, while position, altitude and icon come back from the GPX fields.
  EXPECT_TRUE(Contains(i.out, S("$PMGNWPL,4808.246,N,01134.529,E,0000519,M,RATHAU,,b"))) << i.out;
  // A restored backup gets no such line, as the round trip's equal bytes show; one converted point
  // is enough to bring it in.
  EXPECT_TRUE(Contains(i.out, "; Rules: "));
}

}  // namespace
}  // namespace trelkin::gpx
