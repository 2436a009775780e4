// trelkin-gpx for a front end: the event stream of an import (each change
// it made, the same facts as its summary), of an export and of failures,
// and the lifeline that breaks a conversion off without leaving a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/lines.h"
#include "support/process.h"
#include "support/wait.h"

namespace {

using testing_support::Child;
using testing_support::Eventually;
using testing_support::Lines;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kSample = TRELKIN_SOURCE_DIR "/sim/data/sample.wpt";

// The run's folder is dir, so tests pass bare file names and find the same names in messages and
// events. With events false the variable is not set by this call, which gives a run to compare
// against.
RunResult Gpx(const TempDir& dir, const std::vector<std::string>& args, bool events = true) {
  RunOptions o;
  o.args = args;
  o.cwd = dir.path();
  if (events) o.env = {{"TRELKIN_EVENTS", "file:" + dir.File("events.jsonl")}};
  return RunProgram(TRELKIN_GPX_BINARY, o);
}

// Events are compared as whole lines of text, so the order of keys and the escaping count too.
std::vector<std::string> Events(const TempDir& dir) { return Lines(dir.Read("events.jsonl")); }

// Builds the expected line. Both from and to are left out only when both are empty; if one is set,
// the other is written as "", as in a made-up name with from "" and to "WPT1". Nothing is escaped
// here, so callers pass text that is already in its JSON form.
std::string Change(const std::string& kind, const std::string& item, const std::string& from = "",
                   const std::string& to = "") {
  return "{\"event\":\"change\",\"kind\":\"" + kind + "\",\"item\":\"" + item + "\"" +
         (from.empty() && to.empty() ? "" : ",\"from\":\"" + from + "\",\"to\":\"" + to + "\"") + "}";
}

// Every kind of change a GPX file from elsewhere brings about.
const char* const kForeign = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="elsewhere" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="48.1" lon="11.5"><name>Marienplatz</name><cmt>Where the "Glockenspiel" plays at eleven, twelve and five</cmt><sym>Residence</sym></wpt>
  <wpt lat="48.2" lon="11.6"><name>Marienhof</name><sym>Geheimnis</sym></wpt>
  <wpt lat="48.3" lon="11.7"><name>Caf&#233;</name></wpt>
  <wpt lat="48.4" lon="11.8"/>
  <wpt lat="48.5"><name>Nowhere</name></wpt>
  <rte><name>Tour</name>
    <rtept lat="48.6" lon="11.9"><name>Hofgarten</name></rtept>
    <rtept><name>Unplaced</name></rtept>
    <rtept lat="48.1" lon="11.5"><name>Marienplatz</name></rtept>
  </rte>
  <trk><trkseg><trkpt lat="48.1" lon="11.5"/><trkpt lat="48.1" lon="11.6"><time>2026-12-22T10:15:00Z</time></trkpt></trkseg></trk>
</gpx>
)";

TEST(GpxEvents, AnImportListsEachChangeAndChangesNothingElse) {
  TempDir dir;
  dir.Write("in.gpx", kForeign);
  // The same import without events is the yardstick: standard error and the written file must not
  // change when events are on.
  const RunResult plain = Gpx(dir, {"import", "in.gpx", "-o", "plain.wpt"}, false);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const RunResult r = Gpx(dir, {"import", "in.gpx", "-o", "out.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = plain.err;
  // The output name is the one expected difference between the two texts. It must occur in the
  // first, since replace throws when find returns npos.
  err.replace(err.find("plain.wpt"), 9, "out.wpt");
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(dir.Read("out.wpt"), dir.Read("plain.wpt"));
  // The quotes carry a backslash because this is the text as it stands inside the JSON line. In
  // the cut form the quotes and the comma are gone and the words after "twelve" are missing; that
  // is two kinds of change, so the comment is listed twice with the same from and to.
  const std::string comment = "Where the \\\"Glockenspiel\\\" plays at eleven, twelve and five";
  const std::string cut = "Where the Glockenspiel plays at eleven twelve";
  // The order is part of the check: warnings, comments, icons, route points, names, then the
  // counts. Marienplatz and Marienhof both shorten to MARIEN, so the second becomes MARIE1 and is
  // listed as shortened and as made unique. The five waypoints are the four with a position plus
  // Hofgarten, which only the route had; Nowhere lacks a lon and is counted under no-position.
  EXPECT_EQ(Events(dir),
            (std::vector<std::string>{
                "{\"event\":\"start\",\"program\":\"trelkin-gpx\",\"version\":\"1.0.0\",\"command\":\"import\","
                "\"files\":[\"in.gpx\"],\"output\":\"out.wpt\"}",
                "{\"event\":\"warning\",\"text\":\"in.gpx:7:3: waypoint without a valid lat and lon skipped\"}",
                "{\"event\":\"warning\",\"text\":\"in.gpx:10:5: route point without position and no waypoint of its "
                "name; dropped\"}",
                Change("comment-cut", "Marienplatz", comment, cut),
                Change("comment-characters", "Marienplatz", comment, cut),
                Change("icon-mapped", "Marienplatz", "Residence", "house"),
                Change("icon-defaulted", "Marienhof", "Geheimnis", "filled circle"),
                Change("route-point-added", "Hofgarten"),
                Change("route-point-dropped", "Unplaced"),
                Change("name-shortened", "Marienplatz", "Marienplatz", "MARIEN"),
                Change("name-shortened", "Marienhof", "Marienhof", "MARIE1"),
                Change("name-unique", "Marienhof", "Marienhof", "MARIE1"),
                Change("name-characters", "Caf\xC3\xA9", "Caf\xC3\xA9", "CAFE"),
                Change("name-made-up", "", "", "WPT1"),
                Change("name-shortened", "Hofgarten", "Hofgarten", "HOFGAR"),
                "{\"event\":\"change\",\"kind\":\"no-position\",\"count\":1}",
                "{\"event\":\"change\",\"kind\":\"track-point-no-time\",\"count\":1}",
                "{\"event\":\"summary\",\"waypoints\":5,\"routes\":1,\"trackPoints\":2,\"output\":\"out.wpt\"}",
                "{\"event\":\"end\",\"code\":0,\"message\":\"\"}",
            }));
}

TEST(GpxEvents, LimitsPassedWithTruncateListWhatWasLeftOut) {
  TempDir dir;
  std::string gpx = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  // Gives P0 to P501, two more than the limit of 500, each with its own position and comment so
  // that every loss can be told by name.
  for (int i = 0; i < 502; ++i)
    gpx += "<wpt lat=\"48\" lon=\"" + std::to_string(11 + i * 0.001) + "\"><name>P" + std::to_string(i) +
           "</name><cmt>c" + std::to_string(i) + "</cmt></wpt>\n";
  dir.Write("many.gpx", gpx + "</gpx>\n");
  const RunResult refused = Gpx(dir, {"import", "many.gpx", "-o", "out.wpt"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(Events(dir).back(),
            "{\"event\":\"end\",\"code\":1,\"message\":\"502 waypoints (route points that are not waypoints included), "
            "more than the 500 a unit takes in one transfer; nothing written (--truncate keeps the first 500)\"}");
  EXPECT_FALSE(dir.Exists("out.wpt"));

  // Removes the refused run's events, so that what is read next comes from the second run alone.
  unlink(dir.File("events.jsonl").c_str());
  const RunResult r = Gpx(dir, {"import", "many.gpx", "-o", "out.wpt", "--truncate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> dropped;
  for (const std::string& line : Events(dir))
    if (line.find("dropped") != std::string::npos) dropped.push_back(line);
  // 300 comments, those of P200 to P499, and one line for the waypoints over the limit. P500 and
  // P501 are only counted there (502 - 500 = 2) and get no comment line of their own. The
  // assertion also guards the index 299 below, which is P499 (200 + 299).
  ASSERT_EQ(dropped.size(), 301u);
  EXPECT_EQ(dropped.front(), Change("comment-dropped", "P200", "c200", ""));
  EXPECT_EQ(dropped[299], Change("comment-dropped", "P499", "c499", ""));
  EXPECT_EQ(dropped.back(), "{\"event\":\"change\",\"kind\":\"waypoints-dropped\",\"count\":2}");
}

TEST(GpxEvents, AnExportAndFailuresEndWithTheirCodeAndMessage) {
  TempDir dir;
  dir.Write("backup.wpt", testing_support::ReadFile(kSample));
  ASSERT_EQ(Gpx(dir, {"export", "backup.wpt", "-o", "out.gpx"}).exitCode, 0);
  EXPECT_EQ(Events(dir), (std::vector<std::string>{
                             "{\"event\":\"start\",\"program\":\"trelkin-gpx\",\"version\":\"1.0.0\",\"command\":"
                             "\"export\",\"files\":[\"backup.wpt\"],\"output\":\"out.gpx\"}",
                             "{\"event\":\"summary\",\"waypoints\":40,\"routes\":2,\"trackPoints\":300,\"skipped\":0,"
                             "\"output\":\"out.gpx\"}",
                             "{\"event\":\"end\",\"code\":0,\"message\":\"\"}",
                         }));
  // Even a run that stops at its arguments, or only prints its version, closes the stream with an
  // end event that repeats the exit code.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string last;
  } cases[] = {
      {{"export", "none.wpt"}, 1, "{\"event\":\"end\",\"code\":1,\"message\":\"none.wpt: cannot open: No such file or directory\"}"},
      {{"export"}, 2, "{\"event\":\"end\",\"code\":2,\"message\":\"export needs a backup file\"}"},
      {{"--version"}, 0, "{\"event\":\"end\",\"code\":0,\"message\":\"\"}"},
  };
  for (const auto& c : cases) {
    unlink(dir.File("events.jsonl").c_str());
    EXPECT_EQ(Gpx(dir, c.args).exitCode, c.code);
    EXPECT_EQ(Events(dir).back(), c.last);
  }
  unlink(dir.File("events.jsonl").c_str());
  dir.Write("damaged.wpt", "; GPS Unit: SIM 315[15] 2.30.\r\n$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,,a*00\r\n");
  // Code 3 marks an export that wrote its file but had to skip something, unlike code 1, where the
  // input could not be opened at all.
  EXPECT_EQ(Gpx(dir, {"export", "damaged.wpt", "-o", "d.gpx"}).exitCode, 3);
  const std::vector<std::string> events = Events(dir);
  ASSERT_EQ(events.size(), 4u);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
  // reason in the brackets is left open.
  EXPECT_EQ(events[1].rfind("{\"event\":\"warning\",\"text\":\"damaged.wpt:2: damaged sentence skipped (", 0), 0u)
      << events[1];
  EXPECT_EQ(events[3], "{\"event\":\"end\",\"code\":3,\"message\":\"wrote 0 waypoints, 0 routes, 0 track points to "
                       "d.gpx (1 damaged sentence skipped)\"}");
}

TEST(GpxEvents, ACutLifelineEndsTheRunWithoutAFile) {
  TempDir dir;
  // An older output file shows at the end whether the broken-off run touched it.
  dir.Write("out.gpx", "old\n");
  // A named pipe without a writer holds the run in its open, after the
  // temporary output file is made.
  ASSERT_EQ(mkfifo(dir.File("backup.wpt").c_str(), 0600), 0);
  int ends[2];
  // Close-on-exec keeps both of these descriptors out of the child. If it inherited the write end,
  // its own copy would hold the pipe open and closing ours would never show as a cut.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // dup returns a descriptor without the close-on-exec flag, so this copy of the read end is the
  // one that passes to the child, under the number given in TRELKIN_LIFELINE.
  const int inherited = dup(ends[0]);
  Child child;
  RunOptions o;
  o.args = {"export", "backup.wpt", "-o", "out.gpx"};
  o.cwd = dir.path();
  o.env = {{"TRELKIN_LIFELINE", "fd:" + std::to_string(inherited)},
           {"TRELKIN_EVENTS", "file:" + dir.File("events.jsonl")}};
  ASSERT_TRUE(child.Start(TRELKIN_GPX_BINARY, o));
  close(inherited);
  close(ends[0]);
  // Waiting for the temporary file makes sure the cut comes when there is something to clean up;
  // otherwise its absence at the end would prove nothing.
  ASSERT_TRUE(Eventually([&] { return dir.HasDotFile(); }));
  // This was the last write end, so the child's read end now sees end of file. Nobody ever opens
  // the named pipe for writing, so the run cannot end by finishing its input.
  close(ends[1]);
  const RunResult r = child.Wait();
  EXPECT_EQ(r.exitCode, 4);
  const std::string message =
      "broken off: the lifeline was cut (the run was cancelled or its front end went away); no file was written";
  EXPECT_EQ(r.err, "trelkin-gpx: error: " + message + "\n");
  EXPECT_FALSE(dir.HasDotFile());
  EXPECT_EQ(dir.Read("out.gpx"), "old\n");
  EXPECT_EQ(Events(dir).back(), "{\"event\":\"end\",\"code\":4,\"message\":\"" + message + "\"}");
}

}  // namespace
