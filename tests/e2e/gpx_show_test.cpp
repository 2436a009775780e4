// trelkin-gpx show: backups as JSON lines for front ends, checked against
// the values the sample data stands for; the unit's quoting, icon tables,
// feet and plain waypoints; damage and unreadable files reported while the
// rest goes on; the summary scan of many files; memory flat for any track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gpx_fixtures.h"
#include "nmea/checksum.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/sanitized.h"

namespace {

using testing_support::kSanitized;

using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

// Runs "trelkin-gpx show" on small hand-made backups and compares its JSON lines as exact text,
// including key order and the number of decimals. Show starts the command in the test's folder,
// Lines splits the output, and Kind picks the records of one type. For each readable file the
// tests expect a file record first, then the data and error records in the order of their lines,
// and a summary last. With --summary only the first and last remain. The final test also compares
// the peak memory for a short and a long track.
const std::string kSample = TRELKIN_SOURCE_DIR "/sim/data/sample.wpt";
// A backup as trelkin writes it: the sample data under the lists' header.
const std::string kHeader =
    "; WAYPOINT backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026\r\n; GPS Unit: SIM 315[15] 2.30.\r\n";

// Puts "show" before the given arguments. The folder is the working folder, so the "file" values
// in the records are the bare names the tests pass.
RunResult Show(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions o;
  o.args = {"show"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.cwd = dir.path();
  o.timeout = std::chrono::milliseconds(60000);
  return RunProgram(TRELKIN_GPX_BINARY, o);
}

// Relies on "type" being the first key of a record. The closing quote belongs to the prefix, so
// asking for "track" would not also return "trackpoint".
std::vector<std::string> Kind(const std::vector<std::string>& lines, const std::string& type) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.rfind("{\"type\":\"" + type + "\"", 0) == 0) out.push_back(line);
  return out;
}

TEST(GpxShow, TheSampleBackupComesOutWithItsKnownValues) {
  TempDir dir;
  dir.Write("backup.wpt", kHeader + ReadFile(kSample));
  const RunResult r = Show(dir, {"backup.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  // One file record, 40 waypoints, 2 routes, 300 track points and one summary: 344 lines. The
  // exact total rules out stray records that the checks by kind would miss.
  ASSERT_EQ(lines.size(), 1u + 40 + 2 + 300 + 1);
  EXPECT_EQ(lines.front(), "{\"type\":\"file\",\"file\":\"backup.wpt\",\"unit\":\"SIM 315\",\"typeId\":15,"
                           "\"revision\":\"2.30\",\"created\":\"2026-12-22\"}");
  // $PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a: 48 + 8.038/60 degrees.
  EXPECT_EQ(lines[1], "{\"type\":\"waypoint\",\"line\":4,\"name\":\"HOME 1\",\"comment\":\"Home sweet home\","
                      "\"lat\":48.1339667,\"lon\":11.5833333,\"alt\":545,\"icon\":\"a\",\"iconName\":\"filled circle\"}");
  const std::vector<std::string> waypoints = Kind(lines, "waypoint");
  ASSERT_EQ(waypoints.size(), 40u);
  EXPECT_EQ(waypoints[4], "{\"type\":\"waypoint\",\"line\":8,\"name\":\"ODEONSPL\",\"comment\":\"\",\"lat\":48.1424000,"
                          "\"lon\":11.5776000,\"alt\":516,\"icon\":\"e\",\"iconName\":\"buoy\"}");
  EXPECT_EQ(Kind(lines, "route"),
            (std::vector<std::string>{
                "{\"type\":\"route\",\"number\":1,\"name\":\"\",\"points\":[\"HOME 1\",\"MARIENPL\",\"FRAUENK\","
                "\"ODEONSPL\",\"CHIN TWR\"],\"lines\":[45,46,47]}",
                "{\"type\":\"route\",\"number\":2,\"name\":\"\",\"points\":[\"GAPA STN\",\"PARTNACH\",\"KREUZECK\","
                "\"ALPSPTZE\"],\"lines\":[48,49]}"}));
  const std::vector<std::string> track = Kind(lines, "trackpoint");
  ASSERT_EQ(track.size(), 300u);
  EXPECT_EQ(track.back(), "{\"type\":\"trackpoint\",\"line\":350,\"lat\":48.1468333,\"lon\":11.6060833,\"alt\":526,"
                          "\"time\":\"2003-06-22T14:54:50Z\"}");
  // The start and end times are those of the track's points; the end equals the time of the last
  // record above. The box is given as south, west, north, east.
  EXPECT_EQ(lines.back(), "{\"type\":\"summary\",\"file\":\"backup.wpt\",\"waypoints\":40,\"routes\":2,"
                          "\"trackPoints\":300,\"trackStart\":\"2003-06-22T14:05:00Z\",\"trackEnd\":"
                          "\"2003-06-22T14:54:50Z\",\"trackLength\":5086.1,\"bbox\":[47.4211000,10.9770000,48.3956000,"
                          "12.3994000],\"errors\":0}");
  // Each record's line is the line of its sentence in the file.
  const std::vector<std::string> file = Lines(dir.Read("backup.wpt"));
  EXPECT_EQ(file[3].rfind("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,", 0), 0u);
  EXPECT_EQ(file[349].rfind("$PMGNTRK,", 0), 0u);

  // The summary alone is the same two records.
  const RunResult summary = Show(dir, {"--summary", "backup.wpt"});
  ASSERT_EQ(summary.exitCode, 0);
  // The totals must be the same whether or not the single records were printed.
  EXPECT_EQ(Lines(summary.out), (std::vector<std::string>{lines.front(), lines.back()}));
}

// Puts two unit headers into one file. The icon "ab" is looked up for type 37 and "m" for type 19,
// so the rules change in the middle of the file, while the file record describes the first unit
// only.
TEST(GpxShow, FieldsAreConvertedByTheRulesOfTheUnitAboveThem) {
  TempDir dir;
  // The '*' is added before the call, so each body below is written without it and still gets a
  // valid checksum.
  const auto sum = [](const std::string& body) { return trelkin::WithChecksum(body + "*") + "\r\n"; };
  // A comma inside a field is written as ESC and its hex code, 2C. The literals are split after
  // \x1B because a C++ hex escape takes in all hex digits that follow and would swallow the "2C".
  dir.Write("mixed.wpt",
            "; GPS Unit: SPORTRAK[37] 3.10.\r\n" +
                sum("$PMGNWPL,4808.038,S,01135.000,W,0001000,F,Caf\x1B" "2C Bar,Grill\x1B" "2C open,ab") +
                sum("$GPWPL,4808.04,N,01135.00,E,PLAIN") +
                sum("$PMGNRTE,1,1,c,7,Caf\x1B" "2C Bar,PLAIN") +
                "; GPS Unit: OLD[19] 1.0.\r\n" +
                sum("$PMGNWPL,4808.038,N,01135.000,E,0000010,M,HOUSE,,m") +
                sum("$PMGNTRK,4808.038,N,01135.000,E,00100,M,,A,,"));
  const RunResult r = Show(dir, {"mixed.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // South and west give negative degrees, and 1000 feet become 304.8 metres. The GPWPL sentence
  // has no altitude or icon, so these are null, as is the track point's empty time. A single track
  // point has a length of 0.0. The box spans the waypoints as well as the track.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{
                "{\"type\":\"file\",\"file\":\"mixed.wpt\",\"unit\":\"SPORTRAK\",\"typeId\":37,\"revision\":\"3.10\","
                "\"created\":null}",
                "{\"type\":\"waypoint\",\"line\":2,\"name\":\"Caf, Bar\",\"comment\":\"Grill, open\",\"lat\":-48.1339667,"
                "\"lon\":-11.5833333,\"alt\":304.8,\"icon\":\"ab\",\"iconName\":\"resort\"}",
                "{\"type\":\"waypoint\",\"line\":3,\"name\":\"PLAIN\",\"comment\":\"\",\"lat\":48.1340000,\"lon\":"
                "11.5833333,\"alt\":null,\"icon\":null,\"iconName\":null}",
                "{\"type\":\"route\",\"number\":7,\"name\":\"\",\"points\":[\"Caf, Bar\",\"PLAIN\"],\"lines\":[4]}",
                "{\"type\":\"waypoint\",\"line\":6,\"name\":\"HOUSE\",\"comment\":\"\",\"lat\":48.1339667,\"lon\":"
                "11.5833333,\"alt\":10,\"icon\":\"m\",\"iconName\":\"house\"}",
                "{\"type\":\"trackpoint\",\"line\":7,\"lat\":48.1339667,\"lon\":11.5833333,\"alt\":100,\"time\":null}",
                "{\"type\":\"summary\",\"file\":\"mixed.wpt\",\"waypoints\":3,\"routes\":1,\"trackPoints\":1,"
                "\"trackStart\":null,\"trackEnd\":null,\"trackLength\":0.0,\"bbox\":[-48.1339667,-11.5833333,"
                "48.1340000,11.5833333],\"errors\":0}",
            }));
}

TEST(GpxShow, WhatCannotBeReadIsAnErrorRecordAndTheRestGoesOn) {
  TempDir dir;
  const std::string good = trelkin::WithChecksum("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,,a*");
  // Five lines: a good one, a wrong checksum, a valid checksum over an unreadable latitude, an
  // overlong line, and the good one again. The last shows that reading goes on after each kind of
  // damage.
  dir.Write("damaged.wpt", good + "\r\n$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 2,,a*00\r\n" +
                               trelkin::WithChecksum("$PMGNTRK,48xx.000,N,01135.000,E,00100,M,,A,,*") + "\r\n" +
                               "$" + std::string(5000, 'x') + "\r\n" + good + "\r\n");
  dir.Write("notes.txt", "Shopping list\r\n");
  dir.Write("empty.wpt", "");
  const RunResult r = Show(dir, {"missing.wpt", "notes.txt", "empty.wpt", "damaged.wpt"});
  // Files that cannot be read at all outweigh damaged lines: the code is 1 here, and 3 when
  // damaged.wpt is shown alone.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"type\":\"error\",\"file\":\"missing.wpt\",\"line\":0,\"text\":\"cannot open: No such file or directory\"}");
  EXPECT_EQ(lines[1], "{\"type\":\"error\",\"file\":\"notes.txt\",\"line\":1,\"text\":\"not a Trelkin backup (its lines "
                      "begin with ';' or '$')\"}");
  EXPECT_EQ(lines[2], "{\"type\":\"error\",\"file\":\"empty.wpt\",\"line\":0,\"text\":\"the file is empty\"}");
  // Three unreadable files and three damaged lines. The summary below counts only the three in its
  // own file.
  EXPECT_EQ(Kind(lines, "error").size(), 6u);
  const std::vector<std::string> waypoints = Kind(lines, "waypoint");
  ASSERT_EQ(waypoints.size(), 2u);
  EXPECT_NE(waypoints[1].find("\"line\":5,"), std::string::npos) << waypoints[1];
  // Indexes 3 and 4 are the file record and the first good waypoint. Errors thus stand between the
  // data records, in the order of the file's lines.
  EXPECT_EQ(lines[5], "{\"type\":\"error\",\"file\":\"damaged.wpt\",\"line\":2,\"text\":\"damaged sentence (bad checksum)\"}");
  EXPECT_NE(lines[6].find("\"line\":3,"), std::string::npos) << lines[6];
  EXPECT_EQ(lines[7], "{\"type\":\"error\",\"file\":\"damaged.wpt\",\"line\":4,\"text\":\"line too long\"}");
  EXPECT_NE(lines.back().find("\"waypoints\":2,"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("\"errors\":3}"), std::string::npos) << lines.back();

  // Damage alone: shown, with the exit code of a damaged export.
  EXPECT_EQ(Show(dir, {"damaged.wpt"}).exitCode, 3);
  // The summary leaves the damaged lines out but counts them.
  const RunResult summary = Show(dir, {"--summary", "damaged.wpt"});
  EXPECT_EQ(summary.exitCode, 3);
  EXPECT_EQ(Lines(summary.out).size(), 2u) << summary.out;
}

TEST(GpxShow, OneCallSummarisesALibraryAndMemoryStaysFlat) {
  TempDir dir;
  const std::string backup = testing_support::TrackBackup(2000);
  std::vector<std::string> args = {"--summary"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = "b" + std::to_string(i) + ".wpt";
    dir.Write(name, backup);
    args.push_back(name);
  }
  const RunResult r = Show(dir, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // Two records for each of the 200 files, so those of b199.wpt are at 2 * 199 = 398 and 399.
  ASSERT_EQ(lines.size(), 400u);
  EXPECT_EQ(lines[398], "{\"type\":\"file\",\"file\":\"b199.wpt\",\"unit\":\"SIM 315\",\"typeId\":15,\"revision\":\"2.30\","
                        "\"created\":\"2026-12-22\"}");
  // The points are one second apart: 2000 points span 1999 seconds, which is 33 minutes and 19
  // seconds.
  EXPECT_NE(lines[399].find("\"trackPoints\":2000,\"trackStart\":\"2003-06-01T00:00:00Z\",\"trackEnd\":"
                            "\"2003-06-01T00:33:19Z\""),
            std::string::npos)
      << lines[399];

  // The whole show of a long track in the memory of a short one.
  if (kSanitized) return;
  // Writes a track of the given length and returns the peak memory of showing it, in kB. It runs
  // in ordinary builds only, since sanitizers add memory of their own.
  const auto peak = [&](int points) {
    dir.Write("track.wpt", testing_support::TrackBackup(points));
    RunOptions o;
    // exec replaces the shell with trelkin-gpx, so the shell is not left running beside it. The
    // output is thrown away, so this test does not have to hold it.
    o.args = {"/bin/sh", "-c", std::string("exec '") + TRELKIN_GPX_BINARY + "' show track.wpt >/dev/null"};
    o.cwd = dir.path();
    o.timeout = std::chrono::milliseconds(60000);
    const RunResult m = RunProgram(TRELKIN_PEAKRSS_BINARY, o);
    EXPECT_EQ(m.exitCode, 0) << m.err;
    const std::size_t at = m.err.rfind("PEAK_KB ");
    // Skips the 8 characters of "PEAK_KB ". Without that mark the result is 0, which the check for
    // a positive small value turns into a failure. 0L matches the long from stol, as both branches
    // need one type.
    return at == std::string::npos ? 0L : std::stol(m.err.substr(at + 8));
  };
  const long small = peak(1000);
  const long large = peak(200000);
  EXPECT_GT(small, 0);
  // Allows a tenth more plus 512 kB for noise: with 4000 kB for the short track the limit is 4912
  // kB. The long track has 200 times the points, so keeping even a few bytes per point would
  // exceed it.
  EXPECT_LE(large, small + small / 10 + 512) << small << " kB for 1,000 points, " << large << " kB for 200,000";
}

}  // namespace
