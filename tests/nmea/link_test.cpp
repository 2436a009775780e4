// The sender and the receiver over an in-memory line whose other end plays
// the unit byte for byte, on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/console.h"
#include "base/runsettings.h"
#include "fakes/fake_line.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "nmea/sender.h"

using namespace trelkin;
using std::chrono::milliseconds;

namespace {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Verbose(1);
    Reset();
  }

  // A fresh session (the link in its start state) on the test's line.
  void Reset() { session = std::make_unique<Session>(settings, *port, clock, ticks); }
  LinkState& link() { return session->link; }
  void Verbose(uint8_t level) {
    settings.Verbose = level;
    SetVerbosity(level);
  }

  // The bytes wait in the port, so "the next $ is already waiting" holds.
  void Feed(const std::string& bytes) { port->Deliver(bytes); }
  std::string Sent() { return port->TakeWritten(); }

  struct Outcome {
    bool result = false;
    std::string console;
  };
  Outcome Receive(std::string_view expected, bool returnOnAck = false, bool returnOnTooLong = false) {
    ::testing::internal::CaptureStdout();
    Outcome o;
    o.result = ReceiveSentence(*session, expected, returnOnAck, returnOnTooLong);
    o.console = ::testing::internal::GetCapturedStdout();
    return o;
  }
  std::string Send(const std::string& text) {
    ::testing::internal::CaptureStdout();
    SendSentence(*session, text);
    return ::testing::internal::GetCapturedStdout();
  }

  RunSettings settings;
  fakes::FakeClock clock;
  TickClock ticks{clock, 0};
  std::unique_ptr<fakes::FakePort> port = std::make_unique<fakes::FakePort>(clock);
  std::unique_ptr<Session> session;
};

std::string Sentence(const std::string& textEndingInStar) { return WithChecksum(textEndingInStar); }

// ---- sender -------------------------------------------------------------

TEST_F(LinkTest, SendAddsLineEndAndEmptyTextResendsLastSent) {
  const std::string query = Sentence("$PMGNCMD,VERSION*");
  Send(query);
  EXPECT_EQ(Sent(), query + "\r\n");
  EXPECT_EQ(link().LastSent, query);

  link().Acknowledged = true;
  Send("");
  EXPECT_EQ(Sent(), query + "\r\n");
  EXPECT_FALSE(link().Acknowledged) << "a repeat waits for its own acknowledgement";
  EXPECT_EQ(link().LastSent, query);
}

TEST_F(LinkTest, EmptySendBeforeAnythingSentIsBareLineEnd) {
  link().Acknowledged = true;
  Send("");
  EXPECT_EQ(Sent(), "\r\n");
  EXPECT_FALSE(link().Acknowledged);
}

TEST_F(LinkTest, HandshakeReplyKeepsAcknowledgedAndReplacesLastSent) {
  const std::string reply = Sentence("$PMGNCSM,3D*");
  Send(Sentence("$PMGNCMD,TON*"));
  link().Acknowledged = true;
  Send(reply);
  EXPECT_TRUE(link().Acknowledged);
  EXPECT_EQ(link().LastSent, reply);
  Sent();
  Send("");
  EXPECT_EQ(Sent(), reply + "\r\n") << "the repeat is the reply, not the command before it";

  // Only a reply at position 1 counts.
  Send("X" + reply);
  EXPECT_FALSE(link().Acknowledged);
}

TEST_F(LinkTest, SendTraceAtLevelEightEndsWithEmptyLine) {
  const std::string query = Sentence("$PMGNCMD,VERSION*");
  Verbose(8);
  EXPECT_EQ(Send(query), "V8-8:GPSSend:" + query + "\n\n");
  Verbose(7);
  EXPECT_EQ(Send(query), "");
}

TEST_F(LinkTest, WorkingTextIsBoundedTo255WithItsLineEnd) {
  const struct {
    std::size_t length;
    std::string lineEnd;
  } cases[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}};
  for (const auto& c : cases) {
    const std::string text = "$" + std::string(c.length - 1, 'A');
    Send(text);
    EXPECT_EQ(Sent(), text + c.lineEnd) << c.length;
  }
  Send("$" + std::string(299, 'B'));
  EXPECT_EQ(link().LastSent.size(), 255u);
  EXPECT_EQ(Sent().size(), 255u);
}

// ---- receiver framing -----------------------------------------------------

struct FramingCase {
  const char* name;
  std::string bytes;
  std::string expected;
  bool result;
  std::string sentence;  // LastSentence when result is true
  std::string trace;     // must appear on the console (Verbose 6)
  bool end = false, unable = false;
};

TEST_F(LinkTest, ReceiverFraming) {
  const std::string s255 = "$PMGNVER," + std::string(246, 'A');
  const std::string s256 = "$PMGNVER," + std::string(247, 'B');
  const std::string startTimeout = "V6-6:No message start token ('$') received. Timeout.\n";
  const std::string collectTimeout = "V6-6:No (currently sensible) message received. Timeout.\n";
  const FramingCase cases[] = {
      {"255 characters are delivered", s255 + "\r\n", "$PMGNVER,", true, s255, ""},
      {"256 characters are dropped, the next sentence delivered", s256 + "\r\n$PMGNVER,NEXT\r\n", "$PMGNVER,", true,
       "$PMGNVER,NEXT", ""},
      {"CR alone ends it when the next $ waits", "$PMGNVER,A\r$PMGNVER,B\r\n", "$PMGNVER,", true, "$PMGNVER,A", ""},
      {"LF without CR is dropped and collecting goes on", "$PMGNVER,A\nB\r\n", "$PMGNVER,", true, "$PMGNVER,AB", ""},
      {"no line end: the character before the waiting $ is lost", "$PMGNVER,AB$PMGNCMD,X\r\n", "$PMGNVER,", true,
       "$PMGNVER,A", ""},
      {"codes 20 and above kept, below 20 dropped", "$PMGNVER,\x14\x1f\x13\x01\x7f\xb0Z\r\n", "$PMGNVER,", true,
       "$PMGNVER,\x14\x1f\x7f\xb0Z", ""},
      {"expected text anywhere in the sentence", "$PMGNRTE,1\r\n$GPWPL,1,2\r\n", "WPL,", true, "$GPWPL,1,2", ""},
      {"END ends the wait whatever is expected", "$PMGNCMD,END*3D\r\n", "$PMGNVER,", true, "$PMGNCMD,END*3D", "",
       true, false},
      {"UNABLE ends the wait", "$PMGNCMD,UNABLE*5E\r\n", "", true, "$PMGNCMD,UNABLE*5E", "", false, true},
      {"time-out while collecting", "$PMGNVER,A", "$PMGNVER,", false, "", collectTimeout},
      {"time-out without any $", "noise\r\n", "$PMGNVER,", false, "", startTimeout},
      {"time-out after an unwanted sentence", "$GPGGA,1\r\n", "$PMGNVER,", false, "", startTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Verbose(6);
    settings.Timeout = c.result ? 5.0 : 0.2;
    Feed(c.bytes);
    const auto start = clock.Now();
    const Outcome o = Receive(c.expected);
    EXPECT_EQ(o.result, c.result);
    if (c.result) {
      EXPECT_EQ(link().LastSentence, c.sentence);
      EXPECT_EQ(clock.Now(), start) << "nothing waited for";
    } else {
      // The limit is counted in whole ticks (about 55 ms) from the tick count
      // at the call's start: over once more than 0.2 s of ticks have passed.
      EXPECT_EQ(clock.Now() - start, std::chrono::ceil<std::chrono::nanoseconds>(
                                         std::chrono::duration<double>(TicksAbove(0.2) / kTicksPerSecond)));
    }
    if (!c.trace.empty()) {
      EXPECT_NE(o.console.find(c.trace), std::string::npos) << o.console;
    }
    EXPECT_EQ(link().EndSeen, c.end);
    EXPECT_EQ(link().UnableSeen, c.unable);
    EXPECT_LE(link().LastSentence.size(), kMaxReceived);
    EXPECT_FALSE(link().TooLongSeen);
    // Whatever the case left unread is dropped before the next one.
    while (port->Ready()) port->Get();
  }
}

// The receiver looks at the port's bytes in runs; wherever a run ends (the
// noise before the sentences moves the cases across it), framing is the
// same and the bytes after a returned sentence stay in the port.
TEST_F(LinkTest, FramingIsTheSameWhereverTheBytesFallInARun) {
  const std::string s256 = "$PMGNVER," + std::string(247, 'B');
  const struct {
    const char* name;
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {"CR LF", "$PMGNVER,A\r\n", "$PMGNVER,A"},
      {"CR alone before the next $", "$PMGNVER,A\r$PMGNVER,B\r\n", "$PMGNVER,A"},
      {"no line end before the next $", "$PMGNVER,AB$PMGNCMD,X\r\n", "$PMGNVER,A"},
      {"LF alone and control codes dropped", "$PMGNVER,A\nB\x01" "C\r\n", "$PMGNVER,ABC"},
      {"255 characters", s256.substr(0, 255) + "\r\n", s256.substr(0, 255)},
      {"256 characters dropped", s256 + "\r\n$PMGNVER,NEXT\r\n", "$PMGNVER,NEXT"},
  };
  const std::string after = "$PMGNVER,AFTER\r\n";
  for (const auto& c : cases) {
    for (std::size_t noise = 30; noise <= 140; ++noise) {
      SCOPED_TRACE(std::string(c.name) + ", noise " + std::to_string(noise));
      Reset();
      settings.Timeout = 5.0;
      Feed(std::string(noise, 'x') + c.bytes + after);
      ASSERT_TRUE(Receive("$PMGNVER,").result);
      ASSERT_EQ(link().LastSentence, c.sentence);
      ASSERT_TRUE(Receive("AFTER").result);
      ASSERT_EQ(link().LastSentence, "$PMGNVER,AFTER");
      ASSERT_EQ(port->Unread(), 0u);
    }
  }
}

// A tick clock whose time moves on by a step at every reading, so that how
// far a flood of characters gets before the time is up shows how often the
// receiver looks at the clock.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(const Clock& base) : base_(base) {}
  SteadyTime Now() const override {
    moved_ += milliseconds(10);
    return base_.Now() + moved_;
  }
  void WaitUntil(std::optional<SteadyTime>, bool) override {}
  void Wake() override {}

 private:
  const Clock& base_;
  mutable std::chrono::nanoseconds moved_{0};
};

TEST_F(LinkTest, AFloodOfSentencesTimesOutWithTheClockReadEverySixteenCharacters) {
  SteppingClock stepping(clock);
  const TickClock steppingTicks(stepping, 0);
  Session flooded(settings, *port, clock, steppingTicks);
  settings.Timeout = 1.0;
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += "$GPGGA," + std::string(70, 'A') + "\r\n";
  Feed(flood);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ReceiveSentence(flooded, "$PMGNVER,", false));
  ::testing::internal::GetCapturedStdout();
  // About 1.04 s of ticks at 10 ms a reading: some 105 readings, one per 16
  // characters.
  const std::size_t read = flood.size() - port->Unread();
  EXPECT_GT(read, 16u * 95);
  EXPECT_LT(read, 16u * 115);
}

TEST_F(LinkTest, EveryCompleteSentenceIsTracedAndVerbosityNineEchoesRawBytes) {
  Feed("$GPGGA,1\r\n\x01$PMGNVER,15\r\n");
  Verbose(8);
  Outcome o = Receive("$PMGNVER,");
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.console, "V8-8:GPSReceive:$GPGGA,1\nV8-8:GPSReceive:$PMGNVER,15\n");

  Feed("$GPGGA,1\r\n\x01$PMGNVER,15\r\n");
  Verbose(9);
  o = Receive("$PMGNVER,");
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.console,
            "$GPGGA,1\r\nV9-8:GPSReceive:$GPGGA,1\n\x01$PMGNVER,15\r\nV9-8:GPSReceive:$PMGNVER,15\n");
}

TEST_F(LinkTest, TimeLimitCoversTheWholeCall) {
  settings.Timeout = 0.5;
  const auto start = clock.Now();
  for (int i = 0; i < 8; ++i) port->DeliverAfter(milliseconds(50 * i), "$GPGGA,UNWANTED\r\n");
  port->DeliverAfter(milliseconds(800), "$PMGNVER,15\r\n");
  const Outcome o = Receive("$PMGNVER,");
  EXPECT_FALSE(o.result);
  EXPECT_GT(clock.Now() - start, milliseconds(500));
  EXPECT_LT(clock.Now() - start, milliseconds(560));
  // Every wait went through the port, which may be what reads the device.
  EXPECT_GT(port->waits(), 0);
  EXPECT_EQ(port->waits(), clock.waits());
}

TEST_F(LinkTest, VanishedUnitEndsEvenAnUnlimitedWait) {
  settings.Timeout = 0.0;
  Verbose(6);
  Feed("$PMGNVER,15*2D\r\n$PMGNVER,");
  port->HangUp();

  // What arrived before the hang-up is still delivered...
  Outcome o = Receive("$PMGNVER,");
  ASSERT_TRUE(o.result);
  EXPECT_EQ(link().LastSentence, "$PMGNVER,15*2D");
  // ...then the unfinished rest and the silence end the wait at once.
  o = Receive("$PMGNVER,");
  EXPECT_FALSE(o.result);
  EXPECT_NE(o.console.find("No (currently sensible) message received. Timeout."), std::string::npos);
  o = Receive("$PMGNVER,");
  EXPECT_FALSE(o.result);
  EXPECT_NE(o.console.find("No message start token ('$') received. Timeout."), std::string::npos);
}

TEST_F(LinkTest, TimeUpOnTheLastByteReadDecidesByWhereTheCallIs) {
  // A vanished line with nothing left unread makes the time up at once, so
  // the last byte the unit sent is read exactly when the time is up.
  const struct {
    const char* name;
    std::string bytes;
    std::string trace;
  } cases[] = {
      // A "$" read at that moment does not start a sentence.
      {"lone $", "$", "No message start token ('$') received. Timeout."},
      // An unwanted sentence completed then ends the call as if collecting.
      {"unwanted sentence", "$GPGGA,1\r\n", "No (currently sensible) message received. Timeout."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port = std::make_unique<fakes::FakePort>(clock);
    Reset();
    settings.Timeout = 0.0;
    Verbose(8);
    Feed(c.bytes);
    port->HangUp();
    const Outcome o = Receive("$PMGNVER,");
    EXPECT_FALSE(o.result);
    EXPECT_NE(o.console.find("V8-6:" + c.trace + "\n"), std::string::npos) << o.console;
  }
}

// ---- handshake ------------------------------------------------------------

std::string ReplyTo(const std::string& sentence) {
  return WithChecksum("$PMGNCSM," + HexByte(NmeaChecksum(sentence)) + "*") + "\r\n";
}

TEST_F(LinkTest, UnitSentencesDrawRepliesWhileHandshakeIsActive) {
  const std::string damaged = "$PMGNWPL,4917.168,N,12310.657,W,0,M,HOME,,a*00";
  const struct {
    std::string sentence;
    bool replied;
  } cases[] = {
      {Sentence("$PMGNCMD,END*"), true},
      {Sentence("$PMGNWPL,4917.168,N,12310.657,W,0,M,HOME,,a*"), true},
      {damaged, true},  // the reply carries what was computed, not the digits sent
      {Sentence("$GPWPL,4917.168,N,12310.657,W,HOME*"), true},
      {"$PMGN", true},
      {"$PMG", false},
      {Sentence("$GPRTE,1,1,c,ROUTE,HOME*"), false},
      {Sentence("$GPGGA,1*"), false},
  };
  link().HandshakeActive = true;
  settings.Timeout = 5.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    // An END after the sentence ends the wait once the sentence was handled.
    const std::string end = Sentence("$PMGNCMD,END*");
    const bool isEnd = c.sentence == end;
    Feed(c.sentence + "\r\n" + (isEnd ? "" : end + "\r\n"));
    ASSERT_TRUE(Receive("NEVER").result);
    std::string expect = c.replied ? ReplyTo(c.sentence) : "";
    if (!isEnd) expect += ReplyTo(end);
    EXPECT_EQ(Sent(), expect);
    EXPECT_TRUE(link().EndSeen);
  }
}

TEST_F(LinkTest, MatchingAcknowledgement) {
  link().HandshakeActive = true;
  settings.Timeout = 5.0;
  Verbose(7);
  const std::string ack27 = Sentence("$PMGNCSM,27*");

  // With return on acknowledgement the call ends on it, and nothing is sent.
  link().LastSentChecksum = 0x27;
  Feed(ack27 + "\r\n");
  Outcome o = Receive("", true);
  EXPECT_TRUE(o.result);
  EXPECT_TRUE(link().Acknowledged);
  EXPECT_NE(o.console.find("V7-7:Valid Checksum on Last Message detected."), std::string::npos);
  EXPECT_EQ(Sent(), "");

  // Without it the call goes on, and the acknowledgement is never taken as
  // the expected text.
  link().Acknowledged = false;
  Feed(ack27 + "\r\n" + Sentence("$PMGNCMD,END*") + "\r\n");
  o = Receive("$PMGNCSM,", false);
  EXPECT_TRUE(o.result);
  EXPECT_TRUE(link().EndSeen);
  EXPECT_TRUE(link().Acknowledged);
  EXPECT_EQ(link().LastSentence, Sentence("$PMGNCMD,END*"));
}

TEST_F(LinkTest, WrongAcknowledgementSendsLastSentAgain) {
  link().HandshakeActive = true;
  settings.Timeout = 5.0;
  Verbose(7);
  const std::string ton = Sentence("$PMGNCMD,TON*");
  link().LastSentChecksum = NmeaChecksum(ton);
  Send(ton);
  Sent();
  Feed(Sentence("$PMGNCSM,11*") + "\r\n");
  port->DeliverAfter(milliseconds(300), Sentence("$PMGNCSM,27*") + "\r\n");
  const Outcome o = Receive("", true);
  EXPECT_TRUE(o.result);
  EXPECT_TRUE(link().Acknowledged);
  EXPECT_NE(o.console.find("V7-7:Valid CMS Message with INValid Checksum of Last Message received. "
                           "Retransmitting..."),
            std::string::npos);
  EXPECT_EQ(Sent(), ton + "\r\n");
}

TEST_F(LinkTest, AcknowledgementWithBadOwnChecksumIsAnOrdinarySentence) {
  link().HandshakeActive = true;
  settings.Timeout = 5.0;
  Verbose(7);
  link().LastSentChecksum = 0x27;
  Feed("$PMGNCSM,27*00\r\n");
  const Outcome o = Receive("$PMGNCSM,", true);
  EXPECT_TRUE(o.result) << "taken as the expected text";
  EXPECT_FALSE(link().Acknowledged);
  EXPECT_NE(o.console.find("V7-7:CSM Message with invalid Checksum received."), std::string::npos);
  EXPECT_EQ(Sent(), "") << "no reply to an acknowledgement";
}

// A sentence too long to keep is never acknowledged; asked to, the
// receiver ends the wait on it with its start, and the next call goes on
// after its line, however long the rest is.
TEST_F(LinkTest, SentenceTooLongToKeepIsNeverAcknowledgedAndEndsTheWaitWhenAsked) {
  const std::string wanted = Sentence("$PMGNWPL,4917.168,N,12310.657,W,0,M,HOME,,a*");
  for (const std::size_t length : {256u, 600u, 5000u}) {
    const std::string tooLong = Sentence("$PMGNWPL,4917.168,N,12310.657,W,0,M,LONG," + std::string(length - 46, 'c') + ",a*");
    ASSERT_EQ(tooLong.size(), length);
    for (const bool handshake : {false, true}) {
      for (const bool returnOnTooLong : {false, true}) {
        SCOPED_TRACE(std::to_string(length) + (handshake ? ", handshake" : "") +
                     (returnOnTooLong ? ", returning on it" : ""));
        Reset();
        link().HandshakeActive = handshake;
        settings.Timeout = 5.0;
        Feed(tooLong + "\r\n" + wanted + "\r\n");
        Outcome o = Receive("WPL,", false, returnOnTooLong);
        ASSERT_TRUE(o.result);
        if (returnOnTooLong) {
          EXPECT_TRUE(link().TooLongSeen);
          EXPECT_EQ(link().LastSentence, tooLong.substr(0, kMaxReceived));
          EXPECT_EQ(Sent(), "");
          o = Receive("WPL,", false, returnOnTooLong);
          ASSERT_TRUE(o.result);
        }
        EXPECT_FALSE(link().TooLongSeen);
        EXPECT_EQ(link().LastSentence, wanted);
        EXPECT_EQ(Sent(), handshake ? ReplyTo(wanted) : "");
        EXPECT_EQ(port->Unread(), 0u);
      }
    }
  }
}

TEST_F(LinkTest, NoHandshakeWhileInactive) {
  settings.Timeout = 5.0;
  link().LastSentChecksum = 0x27;
  Feed(Sentence("$PMGNCSM,27*") + "\r\n" + Sentence("$PMGNWPL,1*") + "\r\n");
  EXPECT_TRUE(Receive("$PMGNCSM,", true).result);
  EXPECT_FALSE(link().Acknowledged);
  EXPECT_EQ(link().LastSentence, Sentence("$PMGNCSM,27*"));
  EXPECT_TRUE(Receive("WPL,").result);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
