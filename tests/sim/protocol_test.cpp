// The simulated unit's answers, lists, handshake and faults, spoken to
// directly over its pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "nmea/checksum.h"
#include "port.h"
#include "support/simunit.h"

using namespace testing_support;
using simtest::Port;
using trelkin::ChecksumValid;
using namespace std::chrono_literals;

namespace {

// The path is fixed at build time through TRELKIN_SOURCE_DIR, so the tests find the sample from
// whatever folder they are started in.
const std::string kSample = std::string(TRELKIN_SOURCE_DIR) + "/sim/data/sample.wpt";

// The lists hold 3 waypoints, 2 route sentences and 2 track points. With END that makes 4, 3 and 3
// sentences, and the sizes expected in the tests below rest on these numbers. The checksums are
// written out, so a changed line needs new digits as well.
const char* const kThree =
    "; three waypoints, one route, two track points\r\n"
    "$PMGNWPL,4807.038,N,01131.000,E,0000545,M,HOME 1,Home sweet home,a*1C\r\n"
    "$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,Marienplatz,b*18\r\n"
    "$PMGNWPL,4808.317,N,01134.400,E,0000520,M,FRAUENK,,c*13\r\n"
    "$PMGNRTE,2,1,c,1,HOME 1,a,MARIENPL,b*1B\r\n"
    "$PMGNRTE,2,2,c,1,FRAUENK,c,*0A\r\n"
    "$PMGNTRK,4807.038,N,01131.000,E,00545,M,123519.00,A,,220399*78\r\n"
    "$PMGNTRK,4807.040,N,01131.010,E,00546,M,123529.00,A,,220399*76\r\n";

// The kind may stand anywhere in a line that starts with "$", so "WPL," matches whatever prefix
// comes before it. Comment lines starting with ";" drop out, file order is kept, and a file that
// cannot be opened gives an empty list.
std::vector<std::string> SentencesOf(const std::string& path, const std::string& kind) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("$", 0) == 0 && line.find(kind) != std::string::npos) out.push_back(line);
  }
  return out;
}

// The star in the prefix closes the command, so a longer word that merely starts with END does not
// match, while the checksum digits after it are left open.
bool IsEnd(const std::string& s) { return s.rfind("$PMGNCMD,END*", 0) == 0; }

// Cuts the two checksum digits and computes them anew, so s must end in "*hh" with no CR LF. The
// result equals the sentence as first meant only if the damage was in the digits.
std::string Fixed(const std::string& s) {
  return trelkin::WithChecksum(s.substr(0, s.size() - 2));
}

}  // namespace

TEST(SimProtocol, AnswersVersionAndSendsEachListIntactWithEnd) {
  TempDir dir;
  SimUnit unit;
  ASSERT_TRUE(unit.Start(dir, {"--data", kSample, "--speed", "0"}));
  Port port(unit.device());
  ASSERT_TRUE(port.ok());

  port.Send("$PMGNCMD,VERSION*");
  EXPECT_EQ(port.Sentence(), trelkin::WithChecksum("$PMGNVER,15,2.30,SIM 315,USA BASEMAP*"));

  // The waypoint kind leaves out the "$PMGN" prefix, so waypoint sentences with another prefix are
  // counted too.
  struct {
    const char* command;
    const char* kind;
    size_t count;
  } lists[] = {{"WAYPOINT", "WPL,", 40}, {"ROUTE", "$PMGNRTE,", 5}, {"TRACK", "$PMGNTRK,", 300}};
  for (const auto& l : lists) {
    port.Send(std::string("$PMGNCMD,") + l.command + "*");
    // A missing END ends this call after a quiet gap instead of hanging, and then shows up in the
    // check of the last sentence.
    auto got = port.UntilEnd();
    ASSERT_FALSE(got.empty()) << l.command;
    EXPECT_TRUE(IsEnd(got.back())) << l.command;
    // END is not in the data file, so it has to go before the one-to-one comparison with the
    // file's sentences.
    got.pop_back();
    EXPECT_EQ(got, SentencesOf(kSample, l.kind)) << l.command;
    EXPECT_EQ(got.size(), l.count) << l.command;
    // Waypoints with long comments pass NMEA's 82 characters; nothing
    // passes the 255 that a backup keeps.
    size_t overNmea = 0;
    for (const auto& s : got) {
      EXPECT_TRUE(ChecksumValid(s)) << s;
      EXPECT_LE(s.size(), 255u) << s;
      overNmea += s.size() > 82;
    }
    // Checked in both directions: the waypoints must include a sentence above 82 characters, and
    // routes and tracks must have none. A sample without long waypoints would therefore fail here
    // rather than quietly test less.
    EXPECT_EQ(overNmea > 0, std::string(l.command) == "WAYPOINT") << l.command;
  }
  port.Send("$PMGNCMD,NOSUCH*");
  EXPECT_EQ(port.Sentence(), "$PMGNCMD,UNABLE*63");
  port.Send("$PMGNCMD,TON*");
  EXPECT_EQ(port.Sentence(), "$PMGNCMD,END*3D");

  // A command with a bad checksum is not acted on.
  port.Raw("$PMGNCMD,VERSION*29\r\n");
  // The right digits are 28, as the transcript check below has them, so 29 is a well-formed but
  // wrong value. Silence can only be shown by waiting, hence the short limit.
  EXPECT_EQ(port.Sentence(300ms), std::nullopt);

  // Both directions appear in the transcript, in order; a clean exit.
  RunResult r = unit.Stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto rx = unit.Received();
  // Must stop the test here, since the next two checks index the list.
  ASSERT_GE(rx.size(), 2u);
  EXPECT_EQ(rx[0], "$PMGNCMD,VERSION*28");
  EXPECT_EQ(rx[1], "$PMGNCMD,WAYPOINT*71");
  auto tx = unit.Sent();
  ASSERT_FALSE(tx.empty());
  EXPECT_EQ(tx[0].rfind("$PMGNVER,", 0), 0u);
}

TEST(SimProtocol, HandshakeAcknowledgesAndResendsUntilTheHostAgrees) {
  TempDir dir;
  dir.Write("three.wpt", kThree);
  SimUnit unit;
  // The 300 ms must stay well above the 150 ms silence check below, or a resend would look like a
  // unit that did not wait, and below the limits of the reads that expect a resend.
  ASSERT_TRUE(unit.Start(dir, {"--data", dir.File("three.wpt"), "--ack-timeout-ms", "300"}));
  Port port(unit.device());

  port.Send("$PMGNCMD,HANDON*");  // not acknowledged
  port.Send("$PMGNCMD,WAYPOINT*");
  auto ack = port.Sentence();
  ASSERT_TRUE(ack);
  // Twelve characters cover "$PMGNCSM," (9) and "71*" (3), which leaves out the acknowledgement's
  // own checksum.
  EXPECT_EQ(ack->substr(0, 12), "$PMGNCSM,71*");  // the value computed over WAYPOINT
  EXPECT_TRUE(ChecksumValid(*ack)) << *ack;

  auto first = port.Sentence();
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("HOME 1"), std::string::npos);
  // A wrong value: the same sentence comes again at once.
  port.Send("$PMGNCSM,00*");
  EXPECT_EQ(port.Sentence(), first);
  // No acknowledgement: again after the ack time-out.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Sentence(), first);
  // The clock starts only after the previous copy was read, when the unit's 300 ms are already
  // running, so 50 ms are allowed for that.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
  // The right value: the list goes on, and the unit waits for each ack.
  port.Ack(*first);
  // The first waypoint has already been taken, so two waypoints and END remain, the 3 expected
  // below. The loop leaves at END before acknowledging it.
  std::vector<std::string> rest;
  while (auto s = port.Sentence(1000ms)) {
    rest.push_back(*s);
    if (IsEnd(*s)) break;
    EXPECT_EQ(port.Sentence(150ms), std::nullopt) << "did not wait for the ack of " << *s;
    port.Ack(*s);
  }
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_TRUE(IsEnd(rest.back()));
  // END gets its acknowledgement too, so that no repeat of it can stand in front of the answer to
  // HANDOFF.
  port.Ack(rest.back());

  // HANDOFF is acknowledged, and after it nothing is.
  port.Send("$PMGNCMD,HANDOFF*");
  EXPECT_EQ(port.Sentence()->substr(0, 12), "$PMGNCSM,3E*");
  port.Send("$PMGNCMD,VERSION*");
  // An acknowledgement would come ahead of the answer, as it did for WAYPOINT, so finding the
  // version first shows that none was sent.
  auto ver = port.Sentence();
  ASSERT_TRUE(ver);
  EXPECT_EQ(ver->rfind("$PMGNVER,", 0), 0u);
}

TEST(SimProtocol, HandshakeResendsACorruptedSentenceAndBoundsTheTries) {
  TempDir dir;
  dir.Write("three.wpt", kThree);
  // Each round starts a fresh unit with the same data: the first damages sentence 2 on one send,
  // the second on every send.
  for (bool always : {false, true}) {
    SimUnit unit;
    ASSERT_TRUE(unit.Start(dir, {"--data", dir.File("three.wpt"), always ? "--corrupt-always"
                                                                         : "--corrupt",
                                 "2", "--ack-tries", "3", "--ack-timeout-ms", "300"}));
    Port port(unit.device());
    port.Send("$PMGNCMD,HANDON*");
    port.Send("$PMGNCMD,WAYPOINT*");
    ASSERT_TRUE(port.Sentence());  // the ack
    std::vector<std::string> got;
    while (auto s = port.Sentence(1000ms)) {
      got.push_back(*s);
      port.Ack(*s);  // the value the host computes, as the host would
      if (IsEnd(*s)) break;
    }
    std::vector<bool> valid;
    for (const auto& s : got) valid.push_back(ChecksumValid(s));
    if (!always) {
      // Sentence 2 damaged once, then sent intact.
      EXPECT_EQ(valid, (std::vector<bool>{true, false, true, true, true}));
      // Three waypoints, one repeat and END make 5; the check also guards the indexing below.
      ASSERT_EQ(got.size(), 5u);
      // With fresh digits the damaged copy equals the resend, so the damage lies in the digits
      // alone and the body arrived whole.
      EXPECT_EQ(Fixed(got[1]), got[2]);
    } else {
      // Damaged on each of its three sends, then the unit goes on.
      EXPECT_EQ(valid, (std::vector<bool>{true, false, false, false, true, true}));
      unit.Stop();
      bool noted = false;
      for (const auto& e : unit.Transcript()) noted |= e.text.find("giving up") != std::string::npos;
      EXPECT_TRUE(noted);
    }
  }
}

TEST(SimProtocol, AckFaultsAreWrongOnceOrMissing) {
  TempDir dir;
  SimUnit unit;
  ASSERT_TRUE(unit.Start(dir, {"--wrong-ack", "TON", "--no-ack", "TOFF"}));
  Port port(unit.device());
  port.Send("$PMGNCMD,HANDON*");
  // TON: a wrong value and no action; sent again, acknowledged and answered.
  port.Send("$PMGNCMD,TON*");
  auto wrong = port.Sentence();
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(ChecksumValid(*wrong));
  // Only the value carried inside is wrong. The acknowledgement's own checksum holds, so a host
  // has to compare the value to notice.
  EXPECT_NE(wrong->substr(0, 12), "$PMGNCSM,27*");
  // Had the command been acted on, its END would arrive within this time.
  EXPECT_EQ(port.Sentence(200ms), std::nullopt);
  port.Send("$PMGNCMD,TON*");
  EXPECT_EQ(port.Sentence()->substr(0, 12), "$PMGNCSM,27*");
  auto end = port.Sentence();
  ASSERT_TRUE(end);
  EXPECT_TRUE(IsEnd(*end));
  port.Ack(*end);
  // TOFF: answered without an acknowledgement.
  port.Send("$PMGNCMD,TOFF*");
  // The first sentence after TOFF must already be END; an acknowledgement would have been read
  // here instead.
  end = port.Sentence();
  ASSERT_TRUE(end);
  EXPECT_TRUE(IsEnd(*end));
}

// What the unit sends for one list request under a fault or quirk.
TEST(SimProtocol, ListFaultsAndQuirks) {
  TempDir dir;
  dir.Write("three.wpt", kThree);
  using Check = std::function<void(const std::vector<std::string>&)>;
  struct Case {
    std::vector<std::string> args;
    const char* command;
    // Returns nothing, as the ASSERT macros require. A failed ASSERT leaves only the check, and
    // the loop goes on to the next case.
    Check check;
  };
  auto sentencesOnly = [](const std::vector<std::string>& got) {
    std::vector<std::string> out;
    for (const auto& s : got)
      if (!IsEnd(s)) out.push_back(s);
    return out;
  };
  const std::vector<Case> cases = {
      {{"--corrupt", "2"}, "WAYPOINT",
       [](const auto& got) {
         // No handshake is on, so the damaged sentence is not repeated: 3 waypoints and END make
         // 4, and got[2] is the third waypoint rather than a second copy.
         ASSERT_EQ(got.size(), 4u);
         EXPECT_TRUE(ChecksumValid(got[0]));
         EXPECT_FALSE(ChecksumValid(got[1]));
         EXPECT_TRUE(ChecksumValid(got[2]));
         EXPECT_TRUE(IsEnd(got[3]));
       }},
      {{"--no-end", "WAYPOINT"}, "WAYPOINT",
       [](const auto& got) {
         ASSERT_EQ(got.size(), 3u);
         EXPECT_FALSE(IsEnd(got.back()));
       }},
      {{"--unable", "WAYPOINT"}, "WAYPOINT",
       [](const auto& got) { EXPECT_EQ(got, std::vector<std::string>{"$PMGNCMD,UNABLE*63"}); }},
      {{"--ignore", "WAYPOINT"}, "WAYPOINT", [](const auto& got) { EXPECT_TRUE(got.empty()); }},
      {{"--silent"}, "WAYPOINT", [](const auto& got) { EXPECT_TRUE(got.empty()); }},
      {{"--long-sentences"}, "WAYPOINT",
       [](const auto& got) {
         // Each of the 3 waypoints comes as a long sentence followed by a short one, and END makes
         // 7. The even places 0, 2 and 4 hold the long ones.
         ASSERT_EQ(got.size(), 7u);
         for (size_t i = 0; i < 6; i += 2) {
           EXPECT_GT(got[i].size(), 82u);
           EXPECT_NE(got[i].find("WPL,"), std::string::npos);
           EXPECT_LE(got[i + 1].size(), 82u);
         }
       }},
      {{"--garbage"}, "WAYPOINT",
       [&](const auto& got) {
         auto s = sentencesOnly(got);
         EXPECT_EQ(s, SentencesOf(dir.File("three.wpt"), "WPL,"));
       }},
      {{"--lowercase-checksum"}, "ROUTE",
       [](const auto& got) {
         ASSERT_EQ(got.size(), 3u);
         // The data has 1B here; only the case of the digits changes, and the validity check must
         // accept both.
         EXPECT_EQ(got[0], "$PMGNRTE,2,1,c,1,HOME 1,a,MARIENPL,b*1b");
         EXPECT_TRUE(ChecksumValid(got[0]));
       }},
      {{"--route-no-icons"}, "ROUTE",
       [](const auto& got) {
         ASSERT_EQ(got.size(), 3u);
         EXPECT_EQ(got[0], trelkin::WithChecksum("$PMGNRTE,2,1,c,1,HOME 1,MARIENPL*"));
         // Both the icon c and the empty field after it go. The checksum is computed anew because
         // the body changed.
         EXPECT_EQ(got[1], trelkin::WithChecksum("$PMGNRTE,2,2,c,1,FRAUENK*"));
       }},
      {{"--track-no-name-date"}, "TRACK",
       [](const auto& got) {
         ASSERT_EQ(got.size(), 3u);
         // The empty name and the date 220399 are cut from the end of the first track point.
         EXPECT_EQ(got[0],
                   trelkin::WithChecksum("$PMGNTRK,4807.038,N,01131.000,E,00545,M,123519.00,A*"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"--data", dir.File("three.wpt")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A unit for each case, so that a fault set up in one cannot reach the next.
    SimUnit unit;
    ASSERT_TRUE(unit.Start(dir, args));
    Port port(unit.device());
    port.Send(std::string("$PMGNCMD,") + c.command + "*");
    std::vector<std::string> got;
    // A garbage line may hold a "$"-free prefix; keep only whole sentences.
    while (auto s = port.Sentence(400ms)) {
      // Sentence has already cut what stands before the "$", so this drops noise that holds a "$"
      // of its own. Other cases keep such lines, and their checks then fail on them.
      if (c.args[0] == "--garbage" && s->rfind("$PMGN", 0) != 0) continue;
      got.push_back(*s);
      if (IsEnd(*s)) break;
    }
    c.check(got);
  }
}

TEST(SimProtocol, HangsUpAfterNListSentencesAndExits) {
  TempDir dir;
  SimUnit unit;
  ASSERT_TRUE(unit.Start(dir, {"--data", kSample, "--hangup-after", "3"}));
  Port port(unit.device());
  port.Send("$PMGNCMD,WAYPOINT*");
  std::vector<std::string> got;
  while (auto s = port.Sentence(2000ms)) got.push_back(*s);
  EXPECT_EQ(got.size(), 3u);
  // Tells a closed line from mere silence, since the loop above ends in the same way for both.
  EXPECT_TRUE(port.gone());
  RunResult r = unit.Stop();
  EXPECT_EQ(r.exitCode, 0);
  // Exists does not follow links, so even a dangling link of this name would fail the check.
  EXPECT_FALSE(dir.Exists("gps"));
}

TEST(SimProtocol, SlowOptionsDelayTheirAnswers) {
  TempDir dir;
  dir.Write("three.wpt", kThree);
  struct Case {
    std::vector<std::string> args;
    bool handshake;
    const char* command;
    int answer;  // which sentence from the unit comes late (1-based)
  } cases[] = {
      {{"--slow-ms", "300"}, false, "$PMGNCMD,TON*", 1},
      {{"--slow-version-ms", "300"}, false, "$PMGNCMD,VERSION*", 1},
      {{"--slow-after-ack-ms", "300"}, true, "$PMGNCMD,WAYPOINT*", 3},  // ack, 1st, 2nd
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"--data", dir.File("three.wpt")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimUnit unit;
    ASSERT_TRUE(unit.Start(dir, args));
    Port port(unit.device());
    if (c.handshake) port.Send("$PMGNCMD,HANDON*");
    port.Send(c.command);
    // Reads up to the sentence before the late one. For answer 3, the first round takes the
    // acknowledgement, which is not acknowledged itself, and the second takes waypoint 1 and
    // acknowledges it, which starts the delay being timed.
    for (int i = 1; i < c.answer; ++i) {
      auto s = port.Sentence();
      ASSERT_TRUE(s);
      if (i > 1) port.Ack(*s);
    }
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.Sentence());
    // For a first answer the delay began before this clock did, so no lower bound is set here and
    // the transcript's times decide below.
    EXPECT_GE(std::chrono::steady_clock::now() - before, c.answer == 1 ? 0ms : 250ms);
    if (c.answer == 1) {
      // The unit's own clock: from the command's RX line to the answer's TX.
      unit.Stop();
      auto t = unit.Transcript();
      // Stays at -1 until the first line of that direction is seen. If the unit sent nothing, the
      // difference cannot reach the bound and the check fails.
      double rx = -1, tx = -1;
      for (const auto& e : t) {
        if (e.dir == "RX" && rx < 0) rx = e.time;
        if (e.dir == "TX" && tx < 0) tx = e.time;
      }
      // Times are in seconds; the bound is 10 ms under the 300 ms asked for.
      EXPECT_GE(tx - rx, 0.29);
    }
  }
}
