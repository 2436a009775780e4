#include "nmea/receiver.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

constexpr std::size_t kMaxSentence = kMaxReceived;
constexpr uint8_t kFirstStored = 20;  // codes below this never enter a sentence
constexpr std::string_view kAckStart = "$PMGNCSM,";
constexpr std::string_view kEndStart = "$PMGNCMD,END";
constexpr std::string_view kUnableStart = "$PMGNCMD,UNABLE";

// The received bytes as the receiver scans them: a run of them is copied
// from the port without taking it, and taken once it is used up or the call
// ends, so that one call to the port serves a whole run of characters and
// the bytes after the sentence stay in the port for the next reader.
class RxRun {
 public:
  explicit RxRun(SerialPort& port) : port_(port) {}
  ~RxRun() { Release(); }
  RxRun(const RxRun&) = delete;
  RxRun& operator=(const RxRun&) = delete;

  // A byte of the run is still to come, so the port holds unread bytes.
  bool Buffered() const { return pos_ < len_; }
  // Whether a byte is waiting; a used-up run is taken and the next copied.
  bool Ready() { return pos_ < len_ || Refill(); }
  // The next byte, with / without taking it; only after Ready.
  uint8_t Get() { return bytes_[pos_++]; }
  uint8_t Peek() const { return bytes_[pos_]; }
  // How many of the next bytes (at most most) are plain sentence characters:
  // each is stored (code 20 or above), is not the last of the run and is
  // not followed by a "$", so that none of them can complete a sentence or
  // needs a look at the port.
  std::size_t Plain(std::size_t most) const {
    const std::size_t ahead = len_ - pos_;
    const std::size_t limit = std::min(most, ahead > 0 ? ahead - 1 : 0);
    const uint8_t* const next = bytes_ + pos_;
    std::size_t n = 0;
    while (n < limit && next[n] >= kFirstStored && next[n + 1] != '$') ++n;
    return n;
  }
  // Takes the next count bytes onto the end of text.
  void TakeInto(std::string& text, std::size_t count) {
    text.append(reinterpret_cast<const char*>(bytes_ + pos_), count);
    pos_ += count;
  }
  // Takes the bytes used so far from the port.
  void Release() {
    if (pos_ > 0) port_.Skip(pos_);
    pos_ = len_ = 0;
  }

 private:
  // Long enough for most sentences and their line end, short enough that
  // bytes copied beyond the end of a sentence cost little; a longer
  // sentence takes more than one run.
  static constexpr std::size_t kRun = 128;

  bool Refill() {
    Release();
    len_ = port_.PeekBytes(bytes_, kRun);
    return len_ > 0;
  }

  SerialPort& port_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  uint8_t bytes_[kRun];
};

// The time limit of one call, counted from the tick count taken at its start.
struct CallClock {
  const Session& session;
  RxRun& rx;
  uint32_t start = 0;
  double timeout = 0.0;
  std::optional<SteadyTime> deadline;  // none: no limit
  // The time test reads the clock after every wait or sentence sent
  // (lookNext) and every kCharsPerLook-th character taken in between:
  // there only microseconds pass, and a clock reading costs more than a
  // character. Once up, the time stays up.
  static constexpr int kCharsPerLook = 16;
  bool up = false;
  bool lookNext = true;
  int unlooked = 0;

  // The device went away and no byte waits: nothing can ever arrive, so
  // the wait is over whatever the limit says. A byte still in the run is
  // one the port holds, so the port need not be asked then.
  bool DeviceGone() { return !rx.Buffered() && session.port.ReceptionEnded() && !rx.Ready(); }

  // How many characters in a row would each pass the time test without a
  // clock reading falling due among them (with a byte still buffered after
  // each, so that the device test passes too).
  std::size_t Passable() const {
    if (timeout <= 0.0) return SIZE_MAX;
    if (up || lookNext) return 0;
    return static_cast<std::size_t>(kCharsPerLook - 1 - unlooked);
  }
  // Counts count characters that passed the time test as Passable allowed.
  void Passed(std::size_t count) {
    if (timeout > 0.0) unlooked += static_cast<int>(count);
  }

  bool TimeUp() {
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
  uint8_t ReadChar() {
    if (rx.Ready()) return rx.Get();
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
void AfterRead(bool echo, uint8_t c) {
  if (echo && c != 0) ConsoleWriteRaw(std::string(1, static_cast<char>(c)));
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

// A sentence past the bound keeps its first kMaxSentence characters, and
// is traced. Out of line: it is rare, and the collecting loop stays as
// tight as without it.
[[gnu::noinline]] void KeepStartOfTooLong(std::string& sentence) {
  sentence.resize(kMaxSentence);
  if (Verbosity() >= 8) Trace("GPSReceive (over 255 characters, not kept):" + sentence, 8);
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

bool ReceiveSentence(Session& session, std::string_view expected, bool returnOnAck, bool returnOnTooLong) {
  LinkState& link = session.link;
  RxRun rx(session.port);
  CallClock clock{session, rx, 0, 0.0, std::nullopt};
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
  link.TooLongSeen = false;
  const bool echo = session.settings.Verbose == 9;

  while (true) {  // restart
    bool crSeen = false;

    // Waiting for the start of a sentence.
    while (true) {
      const uint8_t c = clock.ReadChar();
      AfterRead(echo, c);
      if (clock.TimeUp()) {
        Trace("No message start token ('$') received. Timeout.", 6);
        return false;
      }
      if (c == '$') break;
    }
    link.LastSentence = "$";

    // Collecting the sentence.
    while (true) {
      // Plain characters go on in a stretch: for each of them the steps
      // below would only store it and pass the tests, as long as the
      // stretch keeps the sentence within its bound and ends before a clock
      // reading is due. One break test after the stretch stands for theirs,
      // as nothing else happens in between. Echoed characters go one by one.
      if (!echo) {
        const std::size_t stored = link.LastSentence.size();
        const std::size_t room = stored < kMaxSentence ? kMaxSentence - stored : 0;
        const std::size_t plain = rx.Plain(std::min(room, clock.Passable()));
        if (plain > 0) {
          rx.TakeInto(link.LastSentence, plain);
          clock.Passed(plain);
          if (UserBreak()) Fail(ExitCode::UserBreak);
        }
      }
      const uint8_t c = clock.ReadChar();
      AfterRead(echo, c);
      if (c == '\r') crSeen = true;
      const bool complete = (c == '\n' && crSeen) || (rx.Ready() && rx.Peek() == '$');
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
        // Time is up: the character that completed the sentence is stored
        // as an ordinary one, and the call ends as a time-out (from the
        // wait for the next "$" when that character takes the text past its
        // bound: it was no sentence too long).
        if (c >= kFirstStored) link.LastSentence.push_back(static_cast<char>(c));
        if (link.LastSentence.size() > kMaxSentence) {
          link.LastSentence.clear();
          break;
        }
        Trace("No (currently sensible) message received. Timeout.", 6);
        return false;
      }
      if (c >= kFirstStored) link.LastSentence.push_back(static_cast<char>(c));
      if (link.LastSentence.size() > kMaxSentence) [[unlikely]] {
        // Too long to keep: never acknowledged, the rest of its line skipped
        // by the wait for the next "$".
        KeepStartOfTooLong(link.LastSentence);
        if (returnOnTooLong) {
          link.TooLongSeen = true;
          return true;
        }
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
