// trelkin-gpx against the real programs: backups made by trelkin from the
// simulated unit, exported and checked by independent readers (the GPX
// schema, gpxpy, GPSBabel), imported back byte for byte, and an import
// restored into a unit and backed up again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/gpx_fixtures.h"
#include "support/e2erig.h"
#include "support/process.h"
#include "support/wait.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::Child;
using testing_support::E2eRig;
using testing_support::Eventually;

// Runs the trelkin-gpx binary as a child process in a temporary folder and judges it by exit code,
// exact messages and the files it leaves. Gpx starts the binary under test, Tool starts the
// outside programs, and LinesOf, Sentences, Points and Comments cut their outputs down to the
// parts that are compared. The round-trip tests go from a backup to GPX and back, or from a
// foreign GPX through a simulated unit and out again, so a loss at one step shows up in the final
// comparison. The remaining tests cover refusals, damaged input, signals, usage errors and large
// files. Steps within a test depend on each other through files in the shared folder, so their
// order matters.
const std::string kSample = TRELKIN_SOURCE_DIR "/sim/data/sample.wpt";
// This path leads out of the source tree, so a checkout may lack the file;
// CheckWithIndependentReaders then prints a note and goes on without the schema.
const std::string kSchema = TRELKIN_SOURCE_DIR "/../shared/gpx/gpx.xsd";

// A program found along PATH, empty when absent.
std::string Find(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  // The first folder with an executable of that name wins, as in a shell. Empty entries, such as
  // the middle one in "/usr/bin::/bin", are passed over, so the current folder is not searched.
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return {};
}

// The working folder is the temporary one, so tests pass bare file names. Those names return
// unchanged in the messages, which is what lets the tests compare whole error texts without
// knowing the folder's path.
RunResult Gpx(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  o.cwd = dir.path();
  o.timeout = std::chrono::milliseconds(60000);
  return RunProgram(TRELKIN_GPX_BINARY, o);
}

// Looks the program up with Find, except for python3. A program that is not installed gives an
// empty path here, so a test that can do without the tool has to ask Find first, as the GPSBabel
// test does.
RunResult Tool(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  o.cwd = dir.path();
  o.timeout = std::chrono::milliseconds(60000);
  // gpxpy comes as the system's package, for the system's interpreter,
  // whatever other python3 comes first along PATH.
  const bool systemPython = name == "python3" && access("/usr/bin/python3", X_OK) == 0;
  return RunProgram(systemPython ? "/usr/bin/python3" : Find(name), o);
}

// What gpxpy reads: one line per waypoint, route (with its points) and
// track point.
const char* const kGpxpyDump = R"(
import sys, gpxpy
g = gpxpy.parse(open(sys.argv[1], encoding='utf-8'))
for w in g.waypoints: print('W %.6f %.6f %s %s' % (w.latitude, w.longitude, w.name, w.symbol))
for r in g.routes:
    print('R %s %d' % (r.number, len(r.points)))
    for p in r.points: print('P %.6f %.6f %s' % (p.latitude, p.longitude, p.name))
for t in g.tracks:
    for s in t.segments:
        for p in s.points: print('T %.6f %.6f %s %s' % (p.latitude, p.longitude, p.elevation, p.time.isoformat() if p.time else None))
)";

// Splits at '\n' and takes one '\r' off the end, so CRLF backups and LF tool output give the same
// lines. Blank lines stay in the result, and a last line without a newline counts too:
// "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Leaves out the ';' lines, whose header carries a creation date. Two backups made at different
// moments can thus be compared by their data alone. The line ends are already gone, so a
// sentence's size here is without its CRLF.
std::vector<std::string> Sentences(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& line : LinesOf(file))
    if (!line.empty() && line[0] == '$') out.push_back(line);
  return out;
}

// With a start position of 0, rfind can match only at the beginning of the line, so a prefix
// further in does not count. The comparison adds 1 or 0.
int CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Validates the file against the schema, then lets gpxpy parse it and counts the dumped lines by
// their first letter. Route points are dumped as "P " and are not part of these totals. It leaves
// dump.py in the caller's folder.
void CheckWithIndependentReaders(const TempDir& dir, const std::string& gpx, int waypoints, int routes, int trackPoints) {
  if (!std::filesystem::exists(kSchema)) {
    std::cout << "note: " << kSchema << " is absent; the schema check is left out\n";
  } else {
    const RunResult x = Tool(dir, "xmllint", {"--noout", "--schema", kSchema, gpx});
    EXPECT_EQ(x.exitCode, 0) << x.err;
  }
  dir.Write("dump.py", kGpxpyDump);
  const RunResult p = Tool(dir, "python3", {"dump.py", gpx});
  // ASSERT returns from this helper only; the calling test runs on after a failure here. Without
  // it the three counts below would report misleading zeros when Python itself failed.
  ASSERT_EQ(p.exitCode, 0) << p.err;
  const std::vector<std::string> lines = LinesOf(p.out);
  EXPECT_EQ(CountStarting(lines, "W "), waypoints);
  EXPECT_EQ(CountStarting(lines, "R "), routes);
  EXPECT_EQ(CountStarting(lines, "T "), trackPoints);
}

// Takes the same sample data through units of different types: backup, export, outside check,
// import, then a comparison with the first file. Each round has a rig of its own, so neither files
// nor unit state carry over.
TEST(GpxExchange, BackupsOfEachFamilyExportAndImportBackExactly) {
  // sim holds extra simulator options, and firstSym a symbol name the export must contain. The
  // sample stays the same while the expected name changes from "filled circle" to "crossed
  // square", which shows that the icon table is chosen by the unit's type.
  const struct {
    std::vector<std::string> sim;
    std::string firstSym;
  } units[] = {
      {{}, "filled circle"},                                                     // type 15: 315 rules
      {{"--version-fields", "19,3.01,GPS 315,USA"}, "filled circle"},            // the 315 family
      {{"--version-fields", "37,4.03,SPORTRAK,EUR", "--route-no-icons"}, "crossed square"},  // 330, names only
      {{"--version-fields", "36,2.10,MERIDIAN,EUR", "--track-no-name-date"}, "crossed square"},
  };
  for (const auto& u : units) {
    // An empty sim has no element 1, so the default unit needs a label of its own; for the others
    // this is the value of the first option, such as "19,3.01,GPS 315,USA".
    SCOPED_TRACE(u.sim.empty() ? "default" : u.sim[1]);
    E2eRig rig;
    std::vector<std::string> simArgs = {"--data", kSample};
    simArgs.insert(simArgs.end(), u.sim.begin(), u.sim.end());
    ASSERT_TRUE(rig.Start(simArgs));
    RunResult r = rig.Run({"ba", "backup.wpt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    r = Gpx(rig.dir, {"export", "backup.wpt", "-o", "backup.gpx"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole of standard error is compared, so a single unexpected warning fails the test even
    // when the counts are right.
    EXPECT_EQ(r.err, "trelkin-gpx: wrote 40 waypoints, 2 routes, 300 track points to backup.gpx\n");
    CheckWithIndependentReaders(rig.dir, "backup.gpx", 40, 2, 300);
    EXPECT_NE(rig.dir.Read("backup.gpx").find("<sym>" + u.firstSym + "</sym>"), std::string::npos);

    r = Gpx(rig.dir, {"import", "backup.gpx", "-o", "back.wpt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Raw bytes, not Sentences: the header with its date, the CRLF line ends and the checksums
    // must all survive the trip through GPX.
    EXPECT_EQ(rig.dir.Read("back.wpt"), rig.dir.Read("backup.wpt"));
  }
}

// Columns No, Latitude, Longitude, Name, Altitude of GPSBabel's unicsv.
std::vector<std::string> Points(const std::string& csv) {
  std::vector<std::string> out;
  for (const std::string& line : LinesOf(csv)) {
    std::vector<std::string> cols;
    std::stringstream in(line);
    std::string col;
    while (std::getline(in, col, ',') && cols.size() < 5) cols.push_back(col);
    std::string joined;
    for (std::size_t i = 1; i < cols.size(); ++i) joined += cols[i] + " ";
    out.push_back(joined);
  }
  return out;
}

// Lets GPSBabel read the same data twice, once as Magellan sentences and once as the exported GPX,
// and compares the two CSV files. The expected values therefore come from a reader that shares no
// code with trelkin-gpx.
TEST(GpxExchange, GpsbabelReadsTheSamePointsFromTheBackupAndTheExport) {
  if (Find("gpsbabel").empty()) GTEST_SKIP() << "gpsbabel is not installed";
  TempDir dir;
  std::string sentences;
  // Sentences has removed the line ends, so the CRLF is put back here. GPSBabel gets the bare '$'
  // lines, while trelkin-gpx reads the sample file as it is.
  for (const std::string& s : Sentences(ReadFile(kSample))) sentences += s + "\r\n";
  dir.Write("sentences.txt", sentences);
  dir.Write("sample.wpt", ReadFile(kSample));
  RunResult r = Gpx(dir, {"export", "sample.wpt", "-o", "sample.gpx"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One pass each for waypoints, routes and tracks. Both CSV files are written anew in each pass.
  for (const std::string list : {"-w", "-r", "-t"}) {
    SCOPED_TRACE(list);
    r = Tool(dir, "gpsbabel", {list, "-i", "magellan", "-f", "sentences.txt", "-o", "unicsv", "-F", "a.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Tool(dir, "gpsbabel", {list, "-i", "gpx", "-f", "sample.gpx", "-o", "unicsv", "-F", "b.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> fromBackup = Points(dir.Read("a.csv"));
    // Two empty results would be equal and prove nothing. The smallest list, the routes, has 5 + 4
    // points and the heading line, well above this limit.
    EXPECT_GT(fromBackup.size(), 5u);
    EXPECT_EQ(Points(dir.Read("b.csv")), fromBackup);
  }
}

// A plan as another program might write it. Its route points have no matching wpt elements, so the
// import has to create waypoints for them. Two names begin with "Starnberg Bahnhof" and differ
// only after that, so shortening them makes them collide. The track has two segments with three
// points in total.
const char* const kForeign = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="planner" xmlns="http://www.topografix.com/GPX/1/1">
  <rte>
    <name>Lakes</name>
    <rtept lat="47.9832" lon="11.3402"><name>Starnberg Bahnhof</name><sym>Flag, Blue</sym></rtept>
    <rtept lat="47.7114" lon="11.7590"><name>Tegernsee</name><sym>Anchor</sym></rtept>
    <rtept lat="47.5800" lon="11.3420"><name>Starnberg Bahnhof Süd</name></rtept>
  </rte>
  <trk><trkseg>
    <trkpt lat="47.9832" lon="11.3402"><ele>587</ele><time>2025-05-01T08:00:00Z</time></trkpt>
    <trkpt lat="47.9840" lon="11.3410"><ele>588</ele><time>2025-05-01T08:00:10Z</time></trkpt>
  </trkseg><trkseg>
    <trkpt lat="47.7114" lon="11.7590"><ele>735</ele><time>2025-05-01T10:00:00Z</time></trkpt>
  </trkseg></trk>
</gpx>
)";

// Follows a foreign plan through import, restore, backup and export. The sentences are compared
// after the unit, and the track points are compared once more as gpxpy sees them in the first and
// the last GPX file.
TEST(GpxExchange, AnImportRestoredIntoAUnitBacksUpToTheSamePoints) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({"--track-points", "0", "--save", "saved.wpt"}));
  rig.dir.Write("plan.gpx", kForeign);
  RunResult r = Gpx(rig.dir, {"import", "plan.gpx", "-o", "plan.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("trelkin-gpx: route points added as waypoints: 3\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("trelkin-gpx: names changed to be unique: 1\n"), std::string::npos) << r.err;
  const std::vector<std::string> planned = Sentences(rig.dir.Read("plan.wpt"));
  // Three waypoints, two route sentences and three track points. A route sentence carries two
  // points at most here, so three points need two sentences, just as the sample's five-point route
  // takes three.
  ASSERT_EQ(planned.size(), 3u + 2u + 3u);

  r = rig.Run({"r", "plan.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = rig.Run({"ba", "back.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Sentences(rig.dir.Read("back.wpt")), planned);

  r = Gpx(rig.dir, {"export", "back.wpt", "-o", "back.gpx"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  CheckWithIndependentReaders(rig.dir, "back.gpx", 3, 1, 3);
  rig.dir.Write("dump.py", kGpxpyDump);
  const std::vector<std::string> original = LinesOf(Tool(rig.dir, "python3", {"dump.py", "plan.gpx"}).out);
  const std::vector<std::string> again = LinesOf(Tool(rig.dir, "python3", {"dump.py", "back.gpx"}).out);
  // The same track points, to the unit's precision, with their times.
  std::vector<std::string> a, b;
  // Indexing an empty line is allowed: for a std::string, l[0] is then the terminating null and
  // simply does not match.
  for (const std::string& l : original)
    if (l[0] == 'T') a.push_back(l);
  for (const std::string& l : again)
    if (l[0] == 'T') b.push_back(l);
  // Must hold before the loop, which indexes b with a's range.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    double lat1, lon1, lat2, lon2;
    // The widths in the formats below are one less than the buffers, 15 for 16 and 63 for 64,
    // which leaves room for the terminating null. The time from isoformat has a 'T' and no blank
    // in it, so a single %s takes all of it. The elevation is read only to get past it.
    char t1[64], t2[64], e1[16], e2[16];
    ASSERT_EQ(std::sscanf(a[i].c_str(), "T %lf %lf %15s %63s", &lat1, &lon1, e1, t1), 4);
    ASSERT_EQ(std::sscanf(b[i].c_str(), "T %lf %lf %15s %63s", &lat2, &lon2, e2, t2), 4);
    // Sentences give minutes to three decimals, as in 4808.038. Rounding there moves a point by at
    // most 0.0005 / 60 = 0.0000083 degrees, which is inside this tolerance.
    EXPECT_NEAR(lat1, lat2, 1e-5);
    EXPECT_NEAR(lon1, lon2, 1e-5);
    EXPECT_STREQ(t1, t2);
  }
}

// The <cmt> texts of a GPX file, in order.
std::vector<std::string> Comments(const std::string& gpx) {
  // Finds plain text and does not parse XML, so entities would stay as written. After each hit, at
  // moves the 5 characters of "<cmt>" forward; this gives the start of the text and also keeps the
  // next search from finding the same tag again. An empty element gives an empty string.
  std::vector<std::string> out;
  for (std::size_t at = gpx.find("<cmt>"); at != std::string::npos; at = gpx.find("<cmt>", at)) {
    at += 5;
    out.push_back(gpx.substr(at, gpx.find("</cmt>", at) - at));
  }
  return out;
}

// Comments as long as the units take make waypoint sentences longer than
// NMEA's 82 characters; through the unit and back they come out whole.
TEST(GpxExchange, FortySixCharacterCommentsComeBackWholeThroughTheUnit) {
  const std::vector<std::string> comments = {"Herzstueck des Uferlos wird der Markt der Moeg",
                                             "Kleinhesseloher See boat hire and beer gardens",
                                             "Top of Germany by rack railway or cable car 29"};
  std::string gpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="planner" xmlns="http://www.topografix.com/GPX/1/1">
)";
  for (std::size_t i = 0; i < comments.size(); ++i) {
    // The test rests on this exact length, so a slip in editing the texts above stops it here and
    // not with a puzzling difference later.
    ASSERT_EQ(comments[i].size(), 46u);
    gpx += "  <wpt lat=\"48.1" + std::to_string(i) + "\" lon=\"11.5\"><name>Point " + std::to_string(i) +
           "</name><cmt>" + comments[i] + "</cmt></wpt>\n";
  }
  gpx += "</gpx>\n";
  // The whole trip is made once with each setting, and each time with a fresh rig, so the second
  // round cannot pass on data left by the first.
  for (const char* handshake : {"-hs=off", "-hs"}) {
    SCOPED_TRACE(handshake);
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--track-points", "0", "--save", "saved.wpt"}));
    rig.dir.Write("plan.gpx", gpx);
    RunResult r = Gpx(rig.dir, {"import", "plan.gpx", "-o", "plan.wpt", "--unit", "330"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Proves that the long case is really being tested. The plan has waypoints only, so each
    // sentence in the file has a long comment in it, and the size is counted without the CRLF.
    for (const std::string& sentence : Sentences(rig.dir.Read("plan.wpt"))) EXPECT_GT(sentence.size(), 82u);
    r = rig.Run({"r", "plan.wpt", handshake});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = rig.Run({"bw", "back.wpt", handshake});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = Gpx(rig.dir, {"export", "back.wpt", "-o", "back.gpx"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Comments(rig.dir.Read("back.gpx")), comments);
  }
}

// Runs each refusal in one shared folder and compares the complete message. keep.wpt is the
// existing output in most cases, so its unchanged content shows that a failed run does not touch
// the file it was to replace.
TEST(GpxExchange, ErrorsSayWhereAndLeaveNoFile) {
  TempDir dir;
  dir.Write("bad.gpx", "<?xml version=\"1.0\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"1\" lon=\"2\">\n</gpx>\n");
  dir.Write("empty.gpx", "");
  dir.Write("keep.wpt", "precious\r\n");
  std::string many = "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\">";
  // 501 is one more than a transfer takes, the smallest number that must be refused. The
  // longitudes run from 0.000 to 0.500, so no two waypoints share a position.
  for (int i = 0; i < 501; ++i) many += "<wpt lat=\"1\" lon=\"" + std::to_string(i / 1000.0) + "\"/>";
  dir.Write("many.gpx", many + "</gpx>");
  // Two cases show more than their text. "./keep.wpt" is recognised as the input keep.wpt although
  // the spelling differs. And with both a malformed input and a missing folder, the folder is what
  // gets reported, so the output is tried before the input is parsed.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"import", "bad.gpx", "-o", "keep.wpt"}, 1, "trelkin-gpx: error: bad.gpx:4:3: malformed XML: mismatched tag\n"},
      {{"import", "empty.gpx", "-o", "keep.wpt"}, 1, "trelkin-gpx: error: empty.gpx: the file is empty\n"},
      {{"import", "nope.gpx", "-o", "keep.wpt"}, 1, "trelkin-gpx: error: nope.gpx: cannot open: No such file or directory\n"},
      {{"import", "many.gpx", "-o", "keep.wpt"}, 1,
       "trelkin-gpx: error: 501 waypoints (route points that are not waypoints included), more than the 500 a unit "
       "takes in one transfer; nothing written (--truncate keeps the first 500)\n"},
      {{"export", "bad.gpx", "-o", "keep.wpt"}, 1,
       "trelkin-gpx: error: bad.gpx:1: not a Trelkin backup (its lines begin with ';' or '$')\n"},
      {{"export", "empty.gpx", "-o", "out.gpx"}, 1, "trelkin-gpx: error: empty.gpx: the file is empty\n"},
      {{"export", "keep.wpt", "-o", "./keep.wpt"}, 1,
       "trelkin-gpx: error: ./keep.wpt: the output would replace the input keep.wpt\n"},
      {{"import", "bad.gpx", "-o", "no/such/folder/x.wpt"}, 1,
       "trelkin-gpx: error: no/such/folder/x.wpt: cannot write: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = Gpx(dir, c.args);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.Read("keep.wpt"), "precious\r\n");
    EXPECT_FALSE(dir.Exists("out.gpx"));
    // Temporary output files have names with a leading dot. The iterator leaves out "." and "..",
    // so a dot found here is a real leftover.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// One changed checksum has two effects. The waypoint is dropped, which leaves 40 - 1 = 39, and
// route 1 then names a waypoint that no longer exists. Both are reported with their lines, the
// rest is still written, and exit code 3 tells this apart from a full success (0) and from an
// error with no output (1).
TEST(GpxExchange, DamagedSentencesAreSkippedNamedAndSignalled) {
  TempDir dir;
  std::string backup = ReadFile(kSample);
  const std::size_t at = backup.find("*17\r\n");  // the first waypoint's checksum
  ASSERT_NE(at, std::string::npos);
  // Three characters replace three, so only the checksum changes and the line numbers expected
  // below stay valid. The assertion before it is needed because replace throws when given npos.
  backup.replace(at, 3, "*18");
  dir.Write("damaged.wpt", backup);
  const RunResult r = Gpx(dir, {"export", "damaged.wpt", "-o", "damaged.gpx"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err,
            "trelkin-gpx: warning: damaged.wpt:2: damaged sentence skipped (bad checksum)\n"
            "trelkin-gpx: warning: damaged.wpt:43: route 1: no waypoint named \"HOME 1\" in the backup; the point is "
            "kept without its position\n"
            "trelkin-gpx: wrote 39 waypoints, 2 routes, 300 track points to damaged.gpx (1 damaged sentence skipped)\n");
  // Damage must not spoil the output: it still has to satisfy the outside readers, with both
  // routes present.
  CheckWithIndependentReaders(dir, "damaged.gpx", 39, 2, 300);
}

// Stops a run halfway, while its temporary file exists, and checks the folder afterwards. The old
// output must be intact because the new one has not yet taken its place.
TEST(GpxExchange, ASignalLeavesTheOldFileAndNoTemporaryOne) {
  TempDir dir;
  dir.Write("out.gpx", "old\n");
  // A named pipe without a writer holds the run in its open, after the
  // temporary output file is made.
  ASSERT_EQ(mkfifo(dir.File("backup.wpt").c_str(), 0600), 0);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Child child;
    RunOptions o;
    o.args = {"export", "backup.wpt", "-o", "out.gpx"};
    o.cwd = dir.path();
    ASSERT_TRUE(child.Start(TRELKIN_GPX_BINARY, o));
    // The signal may go out only once the temporary file exists. Sent earlier, it would end a run
    // that had nothing to clean up, and the test would pass without checking anything.
    ASSERT_TRUE(Eventually([&] { return dir.HasDotFile(); }));
    child.Signal(sig);
    const RunResult r = child.Wait();
    // The process must be reported as ended by this very signal, not by an ordinary exit, so
    // cleaning up must not hide the cause from the caller.
    EXPECT_EQ(r.signal, sig);
    EXPECT_FALSE(dir.HasDotFile());
    EXPECT_EQ(dir.Read("out.gpx"), "old\n");
  }
}

// Checks usage errors (exit code 2) and the help and version texts (exit code 0). The files "a",
// "b" and "x" are never created, so these answers have to come from the arguments alone, before a
// file is opened.
TEST(GpxExchange, CommandLine) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    int code;
    std::string start;  // of standard error, or of standard output for code 0
  } cases[] = {
      {{}, 2, "trelkin-gpx: error: no command given\nUsage: trelkin-gpx export BACKUP"},
      {{"--help"}, 0, "Usage: trelkin-gpx export BACKUP [-o OUT.gpx]\n"},
      {{"import", "-h"}, 0, "Usage: "},
      {{"--version"}, 0, "trelkin-gpx 1.0.0\n"},
      {{"convert", "x"}, 2, "trelkin-gpx: error: unknown command 'convert'\n"},
      {{"export"}, 2, "trelkin-gpx: error: export needs a backup file\n"},
      {{"export", "a", "b"}, 2, "trelkin-gpx: error: export takes one backup file\n"},
      {{"export", "a", "-o"}, 2, "trelkin-gpx: error: option -o needs a file name\n"},
      {{"export", "a", "--truncate"}, 2, "trelkin-gpx: error: option --truncate belongs to import\n"},
      {{"import", "a", "--unit", "x1"}, 2,
       "trelkin-gpx: error: unknown unit 'x1' (a type id such as 19 or 37, or a family: 315, 330)\n"},
      {{"import", "-x", "a"}, 2, "trelkin-gpx: error: unknown option '-x'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const RunResult r = Gpx(dir, c.args);
    EXPECT_EQ(r.exitCode, c.code);
    // Only the beginning is compared, so the usage text may grow without breaking the test. Help
    // goes to standard output and complaints to standard error, hence the choice by code.
    EXPECT_EQ((c.code == 0 ? r.out : r.err).substr(0, c.start.size()), c.start);
  }
}

// A track long enough to be read on several threads: it comes back byte for
// byte, and a warning and an error late in it name their exact places.
TEST(GpxExchange, ALargeTrackComesBackExactlyAndNamesExactPlaces) {
  TempDir dir;
  const std::string backup = testing_support::TrackBackup(100000);  // about 10 MB of GPX
  dir.Write("big.wpt", backup);
  RunResult r = Gpx(dir, {"export", "big.wpt", "-o", "big.gpx"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Gpx(dir, {"import", "big.gpx", "-o", "back.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "trelkin-gpx: wrote 0 waypoints, 0 routes, 100000 track points to back.wpt\n");
  // A plain comparison, since EXPECT_EQ would print both texts of several megabytes on a mismatch.
  EXPECT_TRUE(dir.Read("back.wpt") == backup);

  // Lines and columns as a reader on one thread counts them.
  const std::string gpx = dir.Read("big.gpx");
  // Starts 2000 bytes before the end, so the point chosen is among the last of the track. The file
  // is far larger than that, so the subtraction cannot wrap.
  const std::size_t late = gpx.find("<trkpt lat=", gpx.size() - 2000);
  ASSERT_NE(late, std::string::npos);
  // Both values count from 1. With the last newline at offset 99 and the tag at offset 104, the
  // line's first character is at 100 and the column is 104 - 99 = 5.
  const long line = 1 + static_cast<long>(std::count(gpx.begin(), gpx.begin() + static_cast<long>(late), '\n'));
  const long column = static_cast<long>(late - gpx.rfind('\n', late));
  const std::string where = std::to_string(line) + ":" + std::to_string(column);
  std::string edited = gpx;
  // The 11 characters of "<trkpt lat=" are replaced so that the old latitude becomes the value of
  // an attribute y. The XML stays well formed and the tag keeps its place; only lat is no longer a
  // number. This gives a warning, and the import still succeeds.
  edited.replace(late, 11, "<trkpt lat=\"x\" y=");
  dir.Write("warned.gpx", edited);
  r = Gpx(dir, {"import", "warned.gpx", "-o", "warned.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "trelkin-gpx: warning: warned.gpx:" + where + ": track point without a valid lat and lon skipped\n");
  edited = gpx;
  // Same length, but the opening tag no longer fits its "</trkpt>". The parser notices this only
  // at the closing tag, further along the line, so the check below compares the line and not the
  // column.
  edited.replace(late, 6, "<trkpx");
  dir.Write("broken.gpx", edited);
  r = Gpx(dir, {"import", "broken.gpx", "-o", "broken.wpt"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("broken.gpx:" + std::to_string(line) + ":"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("malformed XML: mismatched tag"), std::string::npos) << r.err;
  // The error comes after nearly the whole track has been read, and still no partial file may
  // appear under the output name.
  EXPECT_FALSE(dir.Exists("broken.wpt"));
}

}  // namespace
