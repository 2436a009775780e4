// The event stream that trelkin writes for a front end (TRELKIN_EVENTS):
// the lines of a backup, a restore and an identification in order, the ends
// of failed runs with their code and message, and a run whose console and
// files are the same with the stream as without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "backup_support.h"

namespace backup_test {
namespace {

using testing_support::Lines;

// Events are compared as whole text, so the order of the fields counts as much as their values.
// This is the unit event expected from a simulator started without --version-fields.
const std::string kUnit315 =
    "{\"event\":\"unit\",\"name\":\"SIM 315\",\"type\":15,\"revision\":\"2.30\",\"databases\":\"USA BASEMAP\","
    "\"family\":\"315\",\"limits\":{\"waypoints\":500,\"comments\":200,\"name\":6,\"comment\":46}}";

// An empty file leaves the field out, as for the command i, which names no file. Both values go in
// unescaped, so they must hold nothing that JSON would escape.
std::string Start(const std::string& command, const std::string& file = "") {
  return "{\"event\":\"start\",\"program\":\"trelkin\",\"version\":\"1.0.0\",\"command\":\"" + command + "\"" +
         (file.empty() ? "" : ",\"file\":\"" + file + "\"") + "}";
}

// A negative count leaves the field out, as in a begin line. Zero is a real count and is written,
// so the end of an empty list reads "count":0.
std::string List(const std::string& list, const std::string& phase, int count = -1) {
  return "{\"event\":\"list\",\"list\":\"" + list + "\",\"phase\":\"" + phase + "\"" +
         (count >= 0 ? ",\"count\":" + std::to_string(count) : "") + "}";
}

// The message is inserted as it stands, so a caller passes it already escaped for JSON: a line
// break is given as backslash and n.
std::string End(int code, const std::string& message = "") {
  return "{\"event\":\"end\",\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\"}";
}

// The stream's lines; each must end with "\n".
std::vector<std::string> EventLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  // The mark makes an unfinished last line differ from the expected text, which would otherwise
  // match once the line ends are gone.
  if (!text.empty() && text.back() != '\n') lines.back() += "<no line end>";
  return lines;
}

// The stream with each run of progress lines of one list as one line,
// "progress LIST 1..N" (" of T" with a total), when its counts go 1, 2, ...
// without a gap; a run with a gap is kept as it is.
std::vector<std::string> Condensed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  const std::string head = "{\"event\":\"progress\",\"list\":\"";
  // The loop has no step of its own: each branch must move i on by at least one line, or it would
  // never end.
  for (std::size_t i = 0; i < lines.size();) {
    if (!StartsWith(lines[i], head)) {
      out.push_back(lines[i++]);
      continue;
    }
    const std::string list = lines[i].substr(head.size(), lines[i].find('"', head.size()) - head.size());
    const std::size_t total = lines[i].find(",\"total\":");
    // The tail is the rest of the line after the count, such as ,"total":40} or a bare brace.
    // Since it is part of the comparison, a line whose total changes ends the run.
    const std::string tail = total == std::string::npos ? "}" : lines[i].substr(total);
    // Line i + n must carry the count n + 1. Counts 1, 2, 4 give "1..2" and then the line with 4
    // unchanged, because a new run has to begin at 1; either way the result differs from an
    // expected "1..4".
    std::size_t n = 0;
    while (i + n < lines.size() && lines[i + n] == head + list + "\",\"count\":" + std::to_string(n + 1) + tail) ++n;
    if (n == 0) {
      out.push_back(lines[i++]);
      continue;
    }
    // The text ,"total": is 9 characters long and the closing brace is one more, so from
    // ,"total":40} (12 characters) this takes the 2 characters "40".
    out.push_back("progress " + list + " 1.." + std::to_string(n) +
                  (total == std::string::npos ? "" : " of " + tail.substr(9, tail.size() - 10)));
    i += n;
  }
  return out;
}

// The file name must stay the same as the one Events() reads.
std::map<std::string, std::string> EventsTo(const E2eRig& rig) {
  return {{"TRELKIN_EVENTS", "file:" + rig.dir.File("events.jsonl")}};
}

std::vector<std::string> Events(const E2eRig& rig) { return Condensed(EventLines(rig.dir.Read("events.jsonl"))); }

// The console without the lines whose figures differ from run to run.
std::string Untimed(const std::string& out) {
  // Whole lines are dropped, not just their figures, and the others keep their order, so two runs
  // can be compared as one text.
  std::string kept;
  for (const std::string& line : Lines(out))
    if (line.find("Total Time:") == std::string::npos && line.find("Time to answer:") == std::string::npos)
      kept += line + "\n";
  return kept;
}

TEST(Events, ABackupReportsEachListWithItsProgressAndChangesNothingElse) {
  // The plain run comes first and gives the console text and the file that the run with events
  // must reproduce, once per mode.
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "with handshake" : "without handshake");
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--data", kSample}));
    std::vector<std::string> args = {"ba", "out.wpt"};
    if (handshake) args.push_back("-hs");
    const RunResult plain = rig.Run(args);
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const std::string plainFile = rig.dir.Read("out.wpt");
    // The second run must not find the first one's backup: an existing file takes the program down
    // its overwrite or append path, and the console would differ.
    unlink(rig.dir.File("out.wpt").c_str());
    const RunResult r = rig.Run(args, std::string(), EventsTo(rig));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Untimed(r.out), Untimed(plain.out));
    EXPECT_EQ(rig.dir.Read("out.wpt"), plainFile);
    // The progress of a backup carries no total, so the condensed lines have no "of"; the figure
    // appears in the list's end line.
    EXPECT_EQ(Events(rig), (std::vector<std::string>{
                               Start("ba", "out.wpt"), kUnit315,
                               List("waypoints", "begin"), "progress waypoints 1..40", List("waypoints", "end", 40),
                               List("routes", "begin"), "progress routes 1..5", List("routes", "end", 5),
                               List("track", "begin"), "progress track 1..300", List("track", "end", 300),
                               End(0)}));
  }
}

TEST(Events, AnEmptyListBeginsAndEndsWithoutProgress) {
  E2eRig rig;
  // With no track points the list is still announced and closed, with the count 0, and no progress
  // line stands between.
  ASSERT_TRUE(rig.Start({"--track-points", "0"}));
  const RunResult r = rig.Run({"bt", "out.wpt"}, std::string(), EventsTo(rig));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Events(rig), (std::vector<std::string>{Start("bt", "out.wpt"), kUnit315, List("track", "begin"),
                                                   List("track", "end", 0), End(0)}));
}

TEST(Events, ARestorePlansEachListBeforeItsFirstSentence) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  // The added sentence is no waypoint, route or track point, so it must turn up under "other", in
  // the plan and as a list after the three known ones.
  rig.dir.Write("in.wpt", testing_support::ReadFile(kSample) +
                              "$GPGGA,120000,4808.038,N,01135.000,E,1,05,1.5,545,M,,,,*6A\r\n");
  const RunResult whole = rig.Run({"r", "in.wpt", "-hs"}, std::string(), EventsTo(rig));
  ASSERT_EQ(whole.exitCode, 0) << whole.out;
  // The sample's long waypoint sentences draw a warning each, as on the console.
  std::vector<std::string> warnings, events;
  // Warnings can fall between progress lines, and Condensed() joins adjacent lines only, so they
  // are taken out first. Each of the two vectors keeps the stream's order.
  for (const std::string& line : EventLines(rig.dir.Read("events.jsonl")))
    (StartsWith(line, "{\"event\":\"warning\"") ? warnings : events).push_back(line);
  std::vector<std::string> shown;
  for (const std::string& line : Lines(whole.out))  // after the progress marks, if any
    if (line.find("WARNING: ") != std::string::npos)
      shown.push_back("{\"event\":\"warning\",\"text\":\"" + line.substr(line.find("WARNING: ") + 9) + "\"}");
  // Without this check, two empty lists would pass the comparison below.
  EXPECT_FALSE(warnings.empty());
  EXPECT_EQ(warnings, shown);
  EXPECT_EQ(Condensed(events), (std::vector<std::string>{
                             Start("r", "in.wpt"), kUnit315,
                             "{\"event\":\"plan\",\"waypoints\":40,\"routes\":5,\"track\":300,\"other\":1}",
                             List("waypoints", "begin"), "progress waypoints 1..40 of 40", List("waypoints", "end", 40),
                             List("routes", "begin"), "progress routes 1..5 of 5", List("routes", "end", 5),
                             List("track", "begin"), "progress track 1..300 of 300", List("track", "end", 300),
                             List("other", "begin"), "progress other 1..1 of 1", List("other", "end", 1),
                             End(0)}));

  // A selection is planned with the upload's own choice, and the console
  // shows nothing of the planning, not even its traces.
  unlink(rig.dir.File("events.jsonl").c_str());
  const std::vector<std::string> selection = {"r", "in.wpt", "M*", "HOME_1a", "-v7"};
  const RunResult plain = rig.Run(selection);
  const RunResult chosen = rig.Run(selection, std::string(), EventsTo(rig));
  ASSERT_EQ(chosen.exitCode, 0) << chosen.out;
  EXPECT_EQ(Untimed(chosen.out), Untimed(plain.out));
  // The selection picks five waypoints and nothing else. Lists with nothing to send get no begin
  // or end here, unlike the empty list of a backup, and the plan has no "other" field.
  EXPECT_EQ(Events(rig), (std::vector<std::string>{
                             Start("r", "in.wpt"), kUnit315,
                             "{\"event\":\"plan\",\"waypoints\":5,\"routes\":0,\"track\":0}",
                             List("waypoints", "begin"), "progress waypoints 1..5 of 5", List("waypoints", "end", 5),
                             End(0)}));
}

TEST(Events, IdentifyGivesTheUnitsFamilyAndLimitsThroughAnInheritedDescriptor) {
  E2eRig rig;
  // The quotes in the unit's name show that the stream escapes them: "MAP" must arrive with a
  // backslash before each quote.
  ASSERT_TRUE(rig.Start({"--version-fields", "37,3.10,SPORTRAK \"MAP\",NONE"}));
  int p[2];
  // Both ends close when a program is started, but dup() gives a copy without that flag. The copy
  // therefore stays open in trelkin under the same number, which the variable names.
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  // Only the write end reaches the program, as a front end would hand it over.
  const int fd = dup(p[1]);
  ASSERT_GE(fd, 0);
  const RunResult r = rig.Run({"i"}, std::string(), {{"TRELKIN_EVENTS", "fd:" + std::to_string(fd)}});
  // Both write ends must be closed before the loop below: read() returns 0 at the end of the
  // stream only when no writer is left, and would otherwise wait forever.
  close(fd);
  close(p[1]);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(p[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  close(p[0]);
  EXPECT_EQ(EventLines(text),
            (std::vector<std::string>{
                Start("i"),
                "{\"event\":\"unit\",\"name\":\"SPORTRAK \\\"MAP\\\"\",\"type\":37,\"revision\":\"3.10\",\"databases\":"
                "\"NONE\",\"family\":\"330\",\"limits\":{\"waypoints\":500,\"comments\":200,\"name\":8,\"comment\":46}}",
                End(0)}));
}

TEST(Events, FailedRunsEndWithTheirCodeAndTheMessageShown) {
  {
    SCOPED_TRACE("no device");
    E2eRig rig(testing_support::IniForDevice("/dev/nonexistent-trelkin-device", "Timeout=0.3"));
    const RunResult r = rig.Run({"ba", "out.wpt"}, std::string(), EventsTo(rig));
    EXPECT_EQ(r.exitCode, 151) << r.out;
    const std::vector<std::string> events = Events(rig);
    // This must stop the test on a wrong size, since the lines below index up to events[3].
    ASSERT_EQ(events.size(), 4u) << r.out;
    EXPECT_EQ(events[0], Start("ba", "out.wpt"));
    EXPECT_EQ(events[1],
              "{\"event\":\"error\",\"text\":\"Cannot open serial device /dev/nonexistent-trelkin-device for COM1: No "
              "such file or directory.\"}");
    EXPECT_TRUE(StartsWith(events[2], "{\"event\":\"hint\",\"text\":\"")) << events[2];
    EXPECT_EQ(events[3], End(151, "Reception of Version Command from GPS failed."));
  }
  {
    SCOPED_TRACE("hang-up in the middle of a list");
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--data", kSample, "--hangup-after", "10"}));
    const RunResult r = rig.Run({"ba", "out.wpt", "-hs", "-timeout=1"}, std::string(), EventsTo(rig));
    EXPECT_EQ(r.exitCode, 160) << r.out;
    // The unit goes away after ten waypoints, so the list has no end line. The failed attempt to
    // leave handshake mode is reported before the end, which still gives the time-out as the
    // cause.
    EXPECT_EQ(Events(rig), (std::vector<std::string>{
                               Start("ba", "out.wpt"), kUnit315, List("waypoints", "begin"),
                               "progress waypoints 1..10",
                               "{\"event\":\"error\",\"text\":\"Could not end HANDSHAKE MODE on GPS. Power Cycle unit!\"}",
                               End(160, "receive Timed Out on reading Waypoints from GPS Unit.")}));
  }
  {
    SCOPED_TRACE("a message of two lines");
    E2eRig rig;
    ASSERT_TRUE(rig.Start());
    rig.dir.Write("in.wpt", "#ED9=unknown kind\r\n");
    const RunResult r = rig.Run({"r", "in.wpt", "#X", "-f.ED"}, std::string(), EventsTo(rig));
    EXPECT_EQ(r.exitCode, 167) << r.out;
    const std::vector<std::string> events = Events(rig);
    ASSERT_FALSE(events.empty());
    // The message has two lines on the console. In the stream its line break is the two characters
    // backslash and n, so the event stays on one line.
    EXPECT_EQ(events.back(), End(167, "Unsupported Embedded Description found on line 1.\\n Quitting to prevent "
                                      "senseless upload. You may need a newer version of Trelkin."));
  }
  {
    SCOPED_TRACE("command line");
    E2eRig rig(testing_support::IniForDevice("/dev/nonexistent-trelkin-device"));
    const RunResult r = rig.Run({"ba", "out.wpt", "-q"}, std::string(), EventsTo(rig));
    EXPECT_EQ(r.exitCode, 110) << r.out;
    // The command line ends the run before it is understood: no start.
    EXPECT_EQ(Events(rig), std::vector<std::string>{End(110, "Unknown Option(-q).")});
  }
}

TEST(Events, AUserBreakEndsWithCodeTwoAfterTheUnitLeftItsModes) {
  E2eRig rig;
  // 400 points at a low speed keep the transfer going long after the fourth sentence, so the
  // signal arrives in the middle of the list.
  ASSERT_TRUE(rig.Start({"--track-points", "400", "--speed", "4800"}));
  testing_support::Child child;
  ASSERT_TRUE(rig.Launch(child, {"bt", "out.wpt", "-hs"}, EventsTo(rig)));
  ASSERT_TRUE(testing_support::Eventually([&] { return Only(rig.sim.Sent(), "$PMGNTRK,").size() >= 4; },
                                          std::chrono::seconds(20)));
  child.Signal(SIGTERM);
  const RunResult r = child.Wait(std::chrono::milliseconds(20000));
  EXPECT_EQ(r.exitCode, 2) << r.out;
  const std::vector<std::string> events = Events(rig);
  // Start, unit, list begin, one condensed progress line and end make five; the indexing below
  // relies on it.
  ASSERT_GE(events.size(), 5u);
  // How far the transfer got varies from run to run, so only the beginning is compared. Progress
  // directly before the end also shows that the broken-off list got no end line.
  EXPECT_TRUE(StartsWith(events[events.size() - 2], "progress track 1..")) << events[events.size() - 2];
  EXPECT_EQ(events.back(), End(2, "User Break!"));
  // The last command the unit received must be the one that ends the handshake.
  EXPECT_EQ(Only(rig.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,HANDOFF*3E");
}

TEST(Events, AnUnusableValueIsOneWarningAndTheRunGoesOnWithoutEvents) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  const RunResult plain = rig.Run({"bw", "a.wpt"});
  // A second file name keeps this run from meeting the first one's backup.
  const RunResult r = rig.Run({"bw", "b.wpt"}, std::string(), {{"TRELKIN_EVENTS", "fd:987"}});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string expected = Untimed(plain.out);
  const std::string banner = "Magellan GPS backup and restore \xE2\x96\xA0\xE2\x96\xA0\xE2\x96\xA0\n";
  // The warning must stand directly below the banner, and the rest of the console must match the
  // plain run.
  expected.insert(expected.find(banner) + banner.size(),
                  "WARNING: TRELKIN_EVENTS=fd:987: descriptor 987 is not open for writing; no events are written\n");
  std::string got = Untimed(r.out);
  // Both names have five characters, so the replacement leaves the layout alone; the new text
  // never contains the old, so the loop ends.
  for (std::size_t at; (at = got.find("b.wpt")) != std::string::npos;) got.replace(at, 5, "a.wpt");
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace backup_test
