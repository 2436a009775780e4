#include "nmea/receiver.h"

#include <chrono>
#include <optional>
#include <string>

#include "base/console.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/sender.h"
#include "platform/clock.h"
#include "platform/user_break.h"

namespace trelkin {

namespace {

constexpr std::size_t kMaxSentence = 82;
constexpr uint8_t kFirstStored = 20;  // codes below this never enter a sentence
constexpr std::string_view kAckStart = "$PMGNCSM,";
constexpr std::string_view kEndStart = "$PMGNCMD,END";
constexpr std::string_view kUnableStart = "$PMGNCMD,UNABLE";

// The time limit of one call, counted from the tick count taken at its start.
struct CallClock {
  const Session& session;
  uint32_t start = 0;
  double timeout = 0.0;
  std::optional<SteadyTime> deadline;  // none: no limit
  // The time test reads the clock after every wait or sentence sent
  // (lookNext) and every kCharsPerLook-th character taken in between:
  // there only microseconds pass, and a clock reading costs more than a
  // character. Once up, the time stays up.
  static constexpr int kCharsPerLook = 16;
  mutable bool up = false;
  mutable bool lookNext = true;
  mutable int unlooked = 0;

  // The device went away and the ring is empty: nothing can ever arrive,
  // so the wait is over whatever the limit says.
  bool DeviceGone() const { return session.port.ReceptionEnded() && !session.port.Ready(); }

  bool TimeUp() const {
    if (DeviceGone()) return true;
    if (timeout <= 0.0 || up) return up;
    if (!lookNext && ++unlooked < kCharsPerLook) return false;
    lookNext = false;
    unlooked = 0;
    up = ElapsedSeconds(start, session.ticks.Ticks()) > timeout;
    return up;
  }

  // Where the polling loop would find nothing and read NUL, block until a
  // byte, a break, a vanished device or the deadline, then read NUL.
  uint8_t ReadChar() const {
    if (session.port.Ready()) return session.port.Get();
    if (DeviceGone()) return 0;
    std::optional<SteadyTime> until = deadline;
    // The deadline is reached but the tick count not yet over the limit:
    // wait for the next tick instead of returning at once.
    if (until && session.clock.Now() >= *until) until = session.ticks.Deadline(session.ticks.Count() + 1);
    session.port.WaitForBytes(session.clock, until);
    lookNext = true;
    return 0;
  }
};

// Echo at verbosity 9 and the break test, for every character read.
void AfterRead(const Session& session, uint8_t c) {
  if (c != 0 && session.settings.Verbose == 9) ConsoleWriteRaw(std::string(1, static_cast<char>(c)));
  if (UserBreak()) Fail(ExitCode::UserBreak);
}

enum class HandshakeOutcome { ReturnTrue, Restart, GoOn };

HandshakeOutcome HandleHandshake(Session& session, bool returnOnAck) {
  LinkState& link = session.link;
  const std::string& sentence = link.LastSentence;
  if (sentence.starts_with(kAckStart)) {
    if (!ChecksumValid(sentence)) {
      Trace("CSM Message with invalid Checksum received.", 7);
      return HandshakeOutcome::GoOn;
    }
    uint8_t value = 0;
    if (!HexToByte(std::string_view(sentence).substr(kAckStart.size(), 2), value))
      return HandshakeOutcome::GoOn;
    if (value == link.LastSentChecksum) {
      link.Acknowledged = true;
      Trace("Valid Checksum on Last Message detected.", 7);
      return returnOnAck ? HandshakeOutcome::ReturnTrue : HandshakeOutcome::Restart;
    }
    Trace("Valid CMS Message with INValid Checksum of Last Message received. Retransmitting...", 7);
    SendSentence(session, "");
    return HandshakeOutcome::GoOn;
  }
  if (sentence.size() > 4 && (sentence.starts_with("$PMGN") || sentence.starts_with("$GPWPL,"))) {
    std::string reply = std::string(kAckStart) + HexByte(NmeaChecksum(sentence)) + "*";
    reply += HexByte(NmeaChecksum(reply));
    Trace("Handshaking with GPS. Sending CSM Message...", 7);
    SendSentence(session, reply);
  }
  return HandshakeOutcome::GoOn;
}

// While a sentence is awaited, only bytes that can end or start one need to
// wake the wait; the bytes in between are read when one of those arrives.
// Without the handshake nothing is answered, so the bytes may gather for a
// while first (never past the call's deadline). The setting stays after the
// call, so that a run of calls does not switch it back and forth; a waiter
// for single bytes sets its own.
void WakeForSentences(Session& session, std::optional<SteadyTime> deadline) {
  session.port.WakeFor(session.link.HandshakeActive ? RxWake::SentenceMark : RxWake::SentenceMarkBatched, deadline);
}

}  // namespace

bool ReceiveSentence(Session& session, std::string_view expected, bool returnOnAck) {
  LinkState& link = session.link;
  CallClock clock{session, 0, 0.0, std::nullopt};
  // The start tick count (Ticks is the unwrapped count modulo a day) and the
  // deadline come from one reading, so the deadline marks the moment the
  // time test first fires.
  const uint64_t start64 = session.ticks.Count();
  clock.start = static_cast<uint32_t>(start64 % kTicksPerDay);
  clock.timeout = session.settings.Timeout;
  if (clock.timeout > 0.0) clock.deadline = session.ticks.Deadline(start64 + TicksAbove(clock.timeout));
  WakeForSentences(session, clock.deadline);

  link.EndSeen = false;
  link.UnableSeen = false;

  while (true) {  // restart
    bool crSeen = false;

    // Waiting for the start of a sentence.
    while (true) {
      const uint8_t c = clock.ReadChar();
      AfterRead(session, c);
      if (clock.TimeUp()) {
        Trace("No message start token ('$') received. Timeout.", 6);
        return false;
      }
      if (c == '$') break;
    }
    link.LastSentence = "$";

    // Collecting the sentence.
    while (true) {
      const uint8_t c = clock.ReadChar();
      AfterRead(session, c);
      if (c == '\r') crSeen = true;
      const bool complete = (c == '\n' && crSeen) || (session.port.Ready() && session.port.Peek() == '$');
      if (complete) {
        if (Verbosity() >= 8) Trace("GPSReceive:" + link.LastSentence, 8);
        if (link.HandshakeActive) {
          const HandshakeOutcome outcome = HandleHandshake(session, returnOnAck);
          clock.lookNext = true;  // a reply may have waited for the device
          if (outcome == HandshakeOutcome::ReturnTrue) return true;
          if (outcome == HandshakeOutcome::Restart) break;
        }
        if (link.LastSentence.starts_with(kEndStart)) {
          link.EndSeen = true;
          return true;
        }
        if (link.LastSentence.starts_with(kUnableStart)) {
          link.UnableSeen = true;
          return true;
        }
        if (!expected.empty() && link.LastSentence.find(expected) != std::string::npos) return true;
        if (!clock.TimeUp()) break;
        // Time is up: the character that completed the sentence is handled
        // as an ordinary one, and the tests below end the call.
      }
      if (c >= kFirstStored) link.LastSentence.push_back(static_cast<char>(c));
      if (link.LastSentence.size() > kMaxSentence) {
        link.LastSentence.clear();
        break;
      }
      if (clock.TimeUp()) {
        Trace("No (currently sensible) message received. Timeout.", 6);
        return false;
      }
    }
  }
}

}  // namespace trelkin
