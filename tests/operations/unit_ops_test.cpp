// The unit operations on an in-memory line with a scripted unit: transfer
// mode on and off, a list backup and an upload under the handshake, and
// the exit codes of a unit that refuses or keeps silent. No pseudo-terminal
// and no sleeps: the clock only moves when the program waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/runsettings.h"
#include "fakes/fake_line.h"
#include "nmea/checksum.h"
#include "operations/backup.h"
#include "operations/device.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "support/process.h"

namespace trelkin {
namespace {

using fakes::milliseconds;

std::string Sentence(const std::string& textEndingInStar) { return WithChecksum(textEndingInStar) + "\r\n"; }
std::string AckFor(const std::string& sentence) {
  return Sentence("$PMGNCSM," + HexByte(NmeaChecksum(sentence)) + "*");
}

// A unit that answers each command line by a table, and with the
// handshake on acknowledges every sentence it receives.
struct Unit {
  explicit Unit(fakes::FakePort& line) : port(line) {
    port.OnLine([this](const std::string& sentence) { Heard(sentence); });
  }

  void Heard(const std::string& sentence) {
    heard.push_back(sentence);
    if (sentence.starts_with("$PMGNCSM,")) return;  // the program's acknowledgement
    std::string reply;
    if (handshake) reply += AckFor(sentence);
    for (const auto& [command, answer] : answers)
      if (sentence.starts_with("$PMGNCMD," + command + "*")) reply += answer;
    if (sentence.starts_with("$PMGNCMD,HANDON")) handshake = true;
    if (sentence.starts_with("$PMGNCMD,HANDOFF")) handshake = false;
    if (!reply.empty()) port.DeliverAfter(milliseconds(5), reply);
  }

  fakes::FakePort& port;
  std::map<std::string, std::string> answers;  // command word -> what the unit sends back
  std::vector<std::string> heard;
  bool handshake = false;
};

class UnitOps : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.Timeout = 1.0;
    settings.Verbose = 0;
    SetVerbosity(0);
    session.output = &output;
  }
  void Handshake() {
    ::testing::internal::CaptureStdout();
    HandshakeOn(session);
    ::testing::internal::GetCapturedStdout();
  }
  // Backs up the waypoint list into a new settings.WptFile; the console.
  std::string BackUpWaypoints(BackupCounts& counts) {
    std::remove(settings.WptFile.c_str());
    EXPECT_TRUE(output.Create(settings.WptFile));
    ::testing::internal::CaptureStdout();
    BackupList(session, BackupKind::Waypoints, counts);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(output.Close());
    return console;
  }

  RunSettings settings;
  fakes::FakeClock clock;
  const TickClock ticks{clock, 0};
  fakes::FakePort port{clock};
  OutputFile output;
  Session session{settings, port, clock, ticks};
  Unit unit{port};
};

TEST_F(UnitOps, TransferModeOnAndOffUnderTheHandshakeSetAndClearTheMode) {
  const std::string end = Sentence("$PMGNCMD,END*");
  unit.answers = {{"TON", end}, {"TOFF", end}, {"HANDOFF", ""}};
  Handshake();
  TransferModeOn(session);
  EXPECT_TRUE(session.link.TransferActive);
  TransferModeOff(session);
  EXPECT_FALSE(session.link.TransferActive);
  HandshakeOff(session);
  EXPECT_FALSE(session.link.HandshakeActive);
  const std::vector<std::string> commands = {WithChecksum("$PMGNCMD,HANDON*"), WithChecksum("$PMGNCMD,TON*"),
                                             WithChecksum("$PMGNCMD,TOFF*"), WithChecksum("$PMGNCMD,HANDOFF*")};
  std::vector<std::string> sent;
  for (const std::string& s : unit.heard)
    if (!s.starts_with("$PMGNCSM,")) sent.push_back(s);
  EXPECT_EQ(sent, commands);
}

// A unit that refuses or never answers ends the run with the code of the
// step; the modes the program believes on are switched off on the way out.
TEST_F(UnitOps, RefusedOrUnansweredTransferModeEndsWithItsCode) {
  const struct {
    const char* name;
    std::string answer;
    int code;
  } cases[] = {
      {"unable", Sentence("$PMGNCMD,UNABLE*"), 153},
      {"silent", "", 152},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit.answers = {{"TON", c.answer}};
    settings.Retries = 2;
    EXPECT_EXIT(TransferModeOn(session), ::testing::ExitedWithCode(c.code), "");
  }
}

TEST_F(UnitOps, SilentUnitIsAskedRetriesPlusOneTimesForItsVersion) {
  settings.Retries = 2;
  EXPECT_EXIT(QueryVersion(session), ::testing::ExitedWithCode(151), "");
  // The queries sent before the run ends, told by the clean-up it runs.
  EXPECT_EXIT(
      {
        SetReportCleanup({[this] { std::_Exit(100 + static_cast<int>(unit.heard.size())); }, nullptr, nullptr});
        QueryVersion(session);
      },
      ::testing::ExitedWithCode(103), "");
}

TEST_F(UnitOps, BackupUnderTheHandshakeWritesASentenceTheUnitSendsTwiceOnlyOnce) {
  testing_support::TempDir dir;
  settings.WptFile = dir.File("out.wpt");
  settings.Hash = 0;
  const std::string w1 = WithChecksum("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home,a*");
  const std::string w2 = WithChecksum("$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,,b*");
  // The unit sends w1, then w1 again (its acknowledgement was late), then
  // w2 and the end of the list.
  unit.answers = {{"WAYPOINT", w1 + "\r\n" + w1 + "\r\n" + w2 + "\r\n" + Sentence("$PMGNCMD,END*")}};
  Handshake();
  BackupCounts counts;
  const std::string console = BackUpWaypoints(counts);
  EXPECT_EQ(counts.waypoints, 2);
  const std::string file = testing_support::ReadFile(settings.WptFile);
  EXPECT_NE(file.find(w1 + "\r\n" + w2 + "\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find(w1), file.rfind(w1)) << file;
  EXPECT_NE(console.find("2 Waypoint(s) written to"), std::string::npos) << console;
}

// A sentence too long to keep is left out and counted, once however often a
// handshaking unit sends it again; everything else of the list is written,
// and the warning after the list names the list and the count.
TEST_F(UnitOps, BackupCountsSentencesTooLongToKeepAndWritesTheRest) {
  testing_support::TempDir dir;
  settings.WptFile = dir.File("out.wpt");
  settings.Hash = 0;
  settings.Verbose = 1;
  SetVerbosity(1);
  const std::string w1 = WithChecksum("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home,a*");
  const std::string w2 = WithChecksum("$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,,b*");
  const std::string longA = WithChecksum("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,LONG A," + std::string(560, 'a') + ",a*");
  const std::string longB = WithChecksum("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,LONG B," + std::string(560, 'a') + ",a*");
  const struct {
    const char* name;
    bool handshake;
    std::vector<std::string> sent;  // what the unit sends for the request
    std::string file;               // the sentences written
    int tooLong;
  } cases[] = {
      {"sent again under the handshake", true, {w1, longA, longA, longA, w2}, w1 + "\r\n" + w2 + "\r\n", 1},
      {"first of the list", true, {longA, w1}, w1 + "\r\n", 1},
      {"two different ones", true, {longA, longB, w2}, w2 + "\r\n", 2},
      {"twice without the handshake", false, {w1, longA, longA, w2}, w1 + "\r\n" + w2 + "\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    for (const std::string& sentence : c.sent) answer += sentence + "\r\n";
    unit.answers = {{"WAYPOINT", answer + Sentence("$PMGNCMD,END*")}};
    unit.handshake = false;
    session.link.HandshakeActive = false;
    if (c.handshake) Handshake();
    BackupCounts counts;
    const std::string console = BackUpWaypoints(counts);
    EXPECT_EQ(counts.tooLong, c.tooLong);
    const std::string file = testing_support::ReadFile(settings.WptFile);
    EXPECT_EQ(file.substr(file.find("\r\n$") + 2), c.file);
    EXPECT_NE(console.find("WARNING: " + std::to_string(c.tooLong) +
                           " Waypoint Message(s) too long (over 255 characters) not written."),
              std::string::npos)
        << console;
    // None of them was acknowledged.
    for (const std::string& tooLong : {longA, longB}) {
      const std::string ack = WithChecksum("$PMGNCSM," + HexByte(NmeaChecksum(tooLong)) + "*");
      EXPECT_EQ(std::count(unit.heard.begin(), unit.heard.end(), ack), 0);
    }
  }
}

TEST_F(UnitOps, UploadUnderTheHandshakeRepairsChecksumsAndWaitsForEachAcknowledgement) {
  testing_support::TempDir dir;
  const std::string good = WithChecksum("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home,a*");
  const std::string damaged = "$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,,b*00";
  dir.Write("in.wpt", "; a comment\r\n" + good + "\r\n" + damaged + "\r\n");
  settings.WptFile = dir.File("in.wpt");
  settings.Hash = 0;
  settings.Verbose = 1;
  SetVerbosity(1);
  Handshake();
  ASSERT_TRUE(output.OpenRead(settings.WptFile));
  ::testing::internal::CaptureStdout();
  RestoreToUnit(session, nullptr);
  const std::string console = ::testing::internal::GetCapturedStdout();
  output.Close();
  std::string repaired = damaged.substr(0, damaged.size() - 2);
  repaired = WithChecksum(repaired);
  const std::vector<std::string> expected = {WithChecksum("$PMGNCMD,HANDON*"), good, repaired};
  EXPECT_EQ(unit.heard, expected);
  EXPECT_NE(console.find("1 Message(s) with invalid or missing checksums corrected."), std::string::npos)
      << console;
  EXPECT_NE(console.find("2 Message(s) uploaded to"), std::string::npos) << console;
}

}  // namespace
}  // namespace trelkin
