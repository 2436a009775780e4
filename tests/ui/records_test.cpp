// What the server makes of its children's output: trelkin-gpx show's
// records, the file of chosen items, and trelkin's events in a job.
#include <gtest/gtest.h>

#include <string>

#include "ui/backup_data.h"
#include "ui/job_record.h"
#include "ui/restore_file.h"

namespace trelkin {
namespace {

// Line numbers count from 1 and are what the records in Shown refer to: waypoints on 3 to 5, the
// route on 8, track points on 11 and 12. The header pairs are 1 and 2, 6 and 7, 9 and 10. Adding
// or moving a line here means changing those records and the expected lines below.
const std::string kBackup =
    "; WAYPOINT backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026\r\n"
    "; GPS Unit: SIM 315[15] 2.30.\r\n"
    "$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME,home,m*00\r\n"
    "$PMGNWPL,4809.000,N,01136.000,E,0000500,M,CAMP,,p*00\r\n"
    "$PMGNWPL,4810.000,N,01137.000,E,0000500,M,PEAK,,a*00\r\n"
    "; ROUTE backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026\r\n"
    "; GPS Unit: SIM 315[15] 2.30.\r\n"
    "$PMGNRTE,1,1,c,1,HOME,m,CAMP,p*00\r\n"
    "; TRACK backup created by Trelkin 1.00\xC3\x9F on Tue, 22.12.2026\r\n"
    "; GPS Unit: SIM 315[15] 2.30.\r\n"
    "$PMGNTRK,4808.038,N,01135.000,E,00545,M,101500.00,A,,221226*00\r\n"
    "$PMGNTRK,4808.040,N,01135.010,E,00546,M,101510.00,A,,221226*00\r\n";

// Feeds the reader one record per line, as it would come from the child's output. The line that is
// not JSON stands between the two track points on purpose: it must be counted once and must not
// cost the record after it.
BackupData Shown() {
  ShowReader reader;
  for (const char* line : {
           R"({"type":"file","file":"x.wpt","unit":"SIM 315","typeId":15,"revision":"2.30","created":"2026-12-22"})",
           R"({"type":"waypoint","line":3,"name":"HOME","comment":"home","lat":48.134,"lon":11.583,"alt":545.0,"icon":"m","iconName":"house"})",
           R"({"type":"waypoint","line":4,"name":"CAMP","comment":"","lat":48.15,"lon":11.6,"alt":null,"icon":"p","iconName":"tent"})",
           R"({"type":"waypoint","line":5,"name":"PEAK","comment":"","lat":48.16,"lon":11.61,"icon":"a","iconName":"filled circle"})",
           R"({"type":"route","number":1,"name":"","points":["HOME","CAMP"],"lines":[8]})",
           R"({"type":"trackpoint","line":11,"lat":48.134,"lon":11.583,"alt":545,"time":"2026-12-22T10:15:00Z"})",
           "not json",
           R"({"type":"trackpoint","line":12,"lat":48.1340,"lon":11.5835,"alt":546,"time":"2026-12-22T10:15:10Z"})",
           R"({"type":"summary","waypoints":3,"routes":1,"trackPoints":2,"trackStart":"2026-12-22T10:15:00Z","trackEnd":"2026-12-22T10:15:10Z","trackLength":38.2,"bbox":[48.134,11.583,48.16,11.61]})",
       })
    reader.Line(line);
  EXPECT_EQ(reader.Files().size(), 1u);
  EXPECT_EQ(reader.Unreadable(), 1);
  return reader.Files().front();
}

TEST(Records, ShowsRecordsBecomeABackupsItems) {
  const BackupData data = Shown();
  EXPECT_EQ(data.summary.unit, "SIM 315");
  EXPECT_EQ(data.summary.typeId, 15);
  ASSERT_EQ(data.waypoints.size(), 3u);
  EXPECT_EQ(data.waypoints[0].iconName, "house");
  EXPECT_EQ(data.waypoints[0].alt, 545.0);
  // CAMP was sent with "alt":null, which must become a missing height and not 0.
  EXPECT_FALSE(data.waypoints[1].alt);
  ASSERT_EQ(data.routes.size(), 1u);
  EXPECT_EQ(data.routes[0].lines, std::vector<uint32_t>{8});
  // 12 is the point that followed the unreadable line.
  EXPECT_EQ(data.trackLines, (std::vector<uint32_t>{11, 12}));
  ASSERT_TRUE(data.summary.bbox);
  // The box arrives as south, west, north, east, so the fourth number is the largest longitude.
  EXPECT_DOUBLE_EQ(data.summary.bbox->maxLon, 11.61);
  EXPECT_TRUE(data.summary.complete);
}

TEST(Records, ChosenItemsKeepTheHeadersAndBringARoutesWaypoints) {
  const BackupData data = Shown();
  RestoreChoice choice;
  choice.routes = {1};
  std::string out, why;
  RestoreCounts counts;
  ASSERT_TRUE(ChosenLines(kBackup, data, choice, out, counts, why)) << why;
  std::string expected;
  // All three header pairs stay, even 9 and 10, whose track points were not chosen.
  for (int line : {1, 2, 3, 4, 6, 7, 8, 9, 10}) {
    std::size_t at = 0;
    for (int n = 1; n < line; ++n) at = kBackup.find('\n', at) + 1;
    expected += kBackup.substr(at, kBackup.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(out, expected);
  // No waypoint was chosen by name; both are counted because the route needs them.
  EXPECT_EQ(counts.waypoints, 2);
  EXPECT_EQ(counts.routes, 1);

  choice = RestoreChoice();
  choice.waypoints = {"NOWHERE"};
  EXPECT_FALSE(ChosenLines(kBackup, data, choice, out, counts, why));
  // The reason has to name the item that was not found, so the user can tell which choice failed.
  EXPECT_NE(why.find("NOWHERE"), std::string::npos);
  // A file changed since show read it sends nothing.
  choice = RestoreChoice();
  choice.track = true;
  EXPECT_FALSE(ChosenLines("; short\r\n", data, choice, out, counts, why));
}

TEST(Records, EventsMoveAJobAlong) {
  JobRecord job;
  job.kind = JobKind::Restore;
  const auto t0 = JobClock::now();
  job.started = t0;
  // All events are stamped 2 seconds after the start. ApplyEvent returns something non-empty for
  // each event it takes, and an empty value for the line of garbage that follows.
  for (const char* line : {
           R"({"event":"start","program":"trelkin","command":"r","file":"x.wpt"})",
           R"({"event":"unit","name":"SIM 315","type":15,"revision":"2.30","family":"315"})",
           R"({"event":"plan","waypoints":3,"routes":1,"track":0})",
           R"({"event":"list","list":"waypoints","phase":"begin"})",
           R"({"event":"progress","list":"waypoints","count":2,"total":3})",
           R"({"event":"warning","text":"NMEA Message Length exceeded in line 3. Hm, let's try..."})",
           R"({"event":"error","text":"Cannot open serial device /dev/x for COM1: No such file or directory."})",
           R"({"event":"check","list":"waypoints","item":"HOME","status":"differs","fields":[{"field":"comment","sent":"home","unit":"HOM"}]})",
           R"({"event":"check-summary","list":"waypoints","equal":2,"differ":1,"missing":0,"extra":0})",
           R"({"event":"end","code":170,"message":"The unit does not hold what was sent."})",
       })
    EXPECT_FALSE(ApplyEvent(job, line, t0 + std::chrono::seconds(2)).empty()) << line;
  EXPECT_TRUE(ApplyEvent(job, "garbage", t0).empty());
  const OrderedJson j = JobJson(job, t0 + std::chrono::seconds(4));
  EXPECT_EQ(j["unit"]["name"], "SIM 315");
  // The unit's fields are passed on without the key that only marked the kind of event.
  EXPECT_FALSE(j["unit"].contains("event"));
  EXPECT_EQ(j["lists"]["waypoints"]["count"], 2);
  EXPECT_EQ(j["lists"]["waypoints"]["total"], 3);
  // 2 waypoints over 2 seconds make 1.0 per second; spread over the full 4 seconds it would be
  // 0.5.
  EXPECT_DOUBLE_EQ(j["lists"]["waypoints"]["rate"].get<double>(), 1.0);
  // The plan announced one route, but no list event for routes has come, so the list is present
  // and waiting. The track was planned with 0 items and gets no entry.
  EXPECT_EQ(j["lists"]["routes"]["state"], "waiting");
  EXPECT_FALSE(j["lists"].contains("track"));
  EXPECT_EQ(j["warnings"].size(), 1u);
  EXPECT_EQ(j["errors"][0], "Cannot open serial device /dev/x for COM1: No such file or directory.");
  EXPECT_EQ(j["check"]["summary"]["waypoints"]["differ"], 1);
  EXPECT_EQ(j["check"]["items"][0]["fields"][0]["unit"], "HOM");
  EXPECT_EQ(j["exitCode"], 170);
  // Counted from job.started to the time handed to JobJson, not to the last event, which came at 2
  // seconds.
  EXPECT_EQ(j["elapsed"], 4.0);
}

}  // namespace
}  // namespace trelkin
