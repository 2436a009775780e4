/*
 * Plays the simulated unit's end of the line: it queues the host's sentences, acts on them one at
 * a time and sends paced answers, with faults mixed in where the options ask. Run feeds Handle,
 * which acknowledges, stores uploads and starts commands. Pump keeps reading during sleeps and
 * paced writes but only queues; SendList and AwaitAck call Handle themselves for uploads that
 * arrive meanwhile. A valid command arriving then stays queued, and the Abandon result unwinds to
 * Run, which takes it next. Once stop_ is set, the calls unwind and Run ends.
 */
#include "unit.h"

#include <cctype>

#include "nmea/checksum.h"

namespace sim {

namespace {

// Input is read but not handled during sleeps and paced writes, so the queue can grow; at this
// bound Take drops the newest sentences and keeps the older ones.
constexpr size_t kMaxPending = 10000;

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool IsAck(const std::string& s) { return StartsWith(s, "$PMGNCSM,"); }
bool IsCommand(const std::string& s) { return StartsWith(s, "$PMGNCMD,"); }

// The command's name: after "$PMGNCMD," up to the first "," or "*".
std::string CommandName(const std::string& s) {
  // The caller must have checked IsCommand: 9 is the length of "$PMGNCMD,". In
  // "$PMGNCMD,VERSION*28" the "*" is at 16, so 7 characters from 9 give VERSION.
  size_t start = 9;
  size_t end = s.find_first_of(",*", start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The sentences the host acknowledges in handshake mode.
bool HostAcknowledges(const std::string& s) {
  return (StartsWith(s, "$PMGN") && s.size() > 4 && !IsAck(s)) || StartsWith(s, "$GPWPL,");
}

// The value a sentence's own checksum digits carry, or its computed checksum
// when it has no readable digits.
uint8_t CarriedChecksum(const std::string& s) {
  uint8_t v = 0;
  if (s.size() > 4 && s[s.size() - 3] == '*' && trelkin::HexToByte(s.substr(s.size() - 2), v))
    return v;
  return trelkin::NmeaChecksum(s);
}

std::string WithWrongChecksum(const std::string& s) {
  std::string base = s;
  if (base.size() > 4 && base[base.size() - 3] == '*') base.resize(base.size() - 2);
  else if (base.empty() || base.back() != '*') base += '*';
  // XOR with a value other than zero cannot give back the right checksum: 0x28 becomes 0x72.
  return base + trelkin::HexByte(static_cast<uint8_t>(trelkin::NmeaChecksum(s) ^ 0x5A));
}

std::string LowerDigits(std::string s) {
  if (s.size() > 4 && s[s.size() - 3] == '*')
    for (size_t i = s.size() - 2; i < s.size(); ++i)
      s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

// A sentence of the list's kind longer than NMEA's 82 characters, as a
// unit sends a waypoint with a long comment.
std::string LongSentence(Kind kind) {
  // Indexed by the numeric value of Kind, so the order here must follow the enum's.
  static const char* const address[] = {"PMGNWPL", "PMGNRTE", "PMGNTRK", "PMGNWPL"};
  std::string s = std::string("$") + address[static_cast<int>(kind)] + ",";
  while (s.size() < 96) s += "OVERLONG SENTENCE ";
  return trelkin::WithChecksum(s + "*");
}

}  // namespace

// The writer calls back into Pump through a captured this, so the object must stay at one address.
Unit::Unit(const Options& options, Lists& lists, Line& line, Transcript& transcript)
    : o_(options),
      storage_{TypeIdOf(options.versionFields), options.familyNames, options.cutComments, options.defaultIcons},
      lists_(lists),
      line_(line),
      tr_(transcript),
      writer_(line, options.speed,
              [this](TimePoint deadline, bool wantWrite) { return Pump(deadline, wantWrite); }),
      noise_(options.seed) {}

// ---- input ----------------------------------------------------------------

void Unit::Take(const std::string& bytes) {
  // A sentence may span several reads, the assembler holding the part so far. If "$PMGN" is read
  // at 1.0 s and the rest at 1.2 s, the sentence is stamped 1.0, from sentenceBegan_.
  Assembler::Result r;
  const bool wasCollecting = assembler_.Collecting();
  assembler_.Feed(bytes, r);
  if (r.overlong) tr_.Note("overlong input dropped (" + std::to_string(r.overlong) + ")");
  if (r.unfinished) tr_.Note("unfinished sentence dropped (" + std::to_string(r.unfinished) + ")");
  // A sentence's "$" came with this read, except for the first one finished
  // here when a sentence was already under way before it.
  const auto now = Clock::now();
  for (size_t i = 0; i < r.sentences.size() && tr_.Timing(); ++i)
    tr_.ReceivedBegin(i == 0 && wasCollecting ? sentenceBegan_ : now, r.sentences[i]);
  if (bytes.find('$') != std::string::npos) sentenceBegan_ = now;
  for (auto& s : r.sentences) {
    tr_.Rx(s);
    if (pending_.size() >= kMaxPending) {
      tr_.Note("input queue full, sentence dropped");
      continue;
    }
    pending_.push_back(std::move(s));
  }
}

// Waits for one event and returns true when the caller may go on, not when the deadline has come;
// callers loop and check their own condition. It must not call Handle: it also runs inside
// writer_.Send, where an answer would land in the middle of the sentence being sent.
bool Unit::Pump(TimePoint deadline, bool wantWrite) {
  if (stop_) return false;
  switch (line_.Wait(deadline, wantWrite)) {
    case Line::Event::Stop:
      stop_ = true;
      return false;
    case Line::Event::Gone:
      tr_.Note("line gone");
      stop_ = true;
      return false;
    case Line::Event::Readable:
      PollInput();
      return !stop_;
    case Line::Event::Sync:
      // Everything the host wrote before the request is readable now.
      PollInput();
      tr_.Note("sync " + std::to_string(++syncs_));
      return !stop_;
    default:
      return true;
  }
}

void Unit::PollInput() {
  if (stop_) return;
  std::string bytes;
  bool alive = line_.ReadAvailable(bytes);
  // Taken before alive is looked at, so bytes that came with the line's last read still reach the
  // transcript.
  Take(bytes);
  if (!alive) {
    tr_.Note("line gone");
    stop_ = true;
  }
}

// A sentence already queued is returned even when the deadline is past or stop_ is set. After
// false, the caller tells a time-out from a stop by stop_.
bool Unit::Next(std::string& sentence, TimePoint deadline) {
  while (pending_.empty()) {
    if (stop_ || Clock::now() >= deadline) return false;
    if (!Pump(deadline, false)) return false;
  }
  sentence = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

bool Unit::Sleep(long ms) {
  if (ms <= 0) return !stop_;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline)
    if (!Pump(deadline, false)) return false;
  return true;
}

// ---- output ---------------------------------------------------------------

bool Unit::SendLine(const std::string& sentence) {
  if (stop_) return false;
  if (o_.garbage) {
    std::string noise;
    // 4 to 24 random bytes before the line end; "$" is left out so the noise cannot start a
    // sentence.
    size_t n = 4 + noise_() % 21;
    while (noise.size() < n) {
      char c = static_cast<char>(noise_() & 0xFF);
      if (c != '$') noise += c;
    }
    noise += "\r\n";
    tr_.Note("noise " + std::to_string(noise.size()) + " bytes");
    if (!writer_.Send(noise)) return false;
  }
  std::string out = (o_.lowercaseChecksum ? LowerDigits(sentence) : sentence) + "\r\n";
  FlipBits(out);
  // A flipped bit may have made a line end inside the text; the
  // transcript keeps one line per sentence.
  std::string shown = out.substr(0, out.size() - 2);
  for (char& c : shown)
    if (c == '\r' || c == '\n') c = '?';
  tr_.Tx(shown);
  if (!writer_.Send(out)) return false;
  tr_.SentEnd(shown);
  return true;
}

void Unit::FlipBits(std::string& bytes) {
  // Returning here draws nothing from noise_. Otherwise each bit is drawn on its own: at 0.001, a
  // line of 60 bytes has 480 bits and gets 0.48 flips on average.
  if (o_.bitErrorRate <= 0.0) return;
  std::bernoulli_distribution flip(o_.bitErrorRate);
  long flipped = 0;
  for (char& c : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      if (!flip(noise_)) continue;
      c = static_cast<char>(c ^ (1 << bit));
      ++flipped;
    }
  }
  if (flipped > 0) tr_.Note("bit errors: " + std::to_string(flipped) + " flipped");
}

std::string Unit::WithNoiseInside(const std::string& sentence) {
  // Among the fields, between the address and the checksum's "*": the
  // sentence keeps its frame and its kind, so a host in handshake mode
  // answers it (with the checksum of what it got) at once.
  const size_t comma = sentence.find(',');
  const size_t star = sentence.rfind('*');
  if (comma == std::string::npos || star == std::string::npos || star <= comma) return sentence;
  std::string out = sentence;
  const size_t n = 1 + noise_() % 8;
  for (size_t k = 0; k < n; ++k) {
    char c;
    do c = static_cast<char>(noise_() & 0xFF);
    while (c == '$' || c == '\r' || c == '\n');
    // With the comma at 8 and the "*" at 20, the first byte goes to 9 to 20, at the latest just
    // before the "*". Each insertion moves the "*" one on, which adding k follows.
    out.insert(comma + 1 + noise_() % (star + k - comma), 1, c);
  }
  tr_.Note("noise inside: " + std::to_string(n) + " bytes");
  return out;
}

void Unit::SendAck(uint8_t value) {
  SendLine(trelkin::WithChecksum("$PMGNCSM," + trelkin::HexByte(value) + "*"));
}

Unit::AckResult Unit::AwaitAck(uint8_t expected) {
  // Fixed once, so other sentences handled during the wait do not extend it.
  auto deadline = Clock::now() + std::chrono::milliseconds(o_.ackTimeoutMs);
  for (;;) {
    std::string s;
    if (!Next(s, deadline)) return stop_ ? AckResult::Stop : AckResult::Timeout;
    if (IsAck(s)) {
      uint8_t v = 0;
      // The two digits sit at 9 and 10, after "$PMGNCSM,", so 11 characters are the least. An
      // unreadable one is no mismatch: the wait goes on.
      if (!trelkin::ChecksumValid(s) || s.size() < 11 || !trelkin::HexToByte(s.substr(9, 2), v)) {
        tr_.Note("unreadable acknowledgement ignored");
        continue;
      }
      if (v == expected) return AckResult::Matched;
      tr_.Note("acknowledgement " + trelkin::HexByte(v) + " does not match " +
               trelkin::HexByte(expected));
      return AckResult::Mismatch;
    }
    if (IsCommand(s) && trelkin::ChecksumValid(s)) {
      tr_.Note("new command while waiting for an acknowledgement: answer abandoned");
      pending_.push_front(std::move(s));
      return AckResult::Abandon;
    }
    // Only uploads, stray sentences and commands with a bad checksum get here. Handle answers
    // these with SendAck at most, so no second wait for an acknowledgement starts inside this one.
    Handle(s);
    if (stop_) return AckResult::Stop;
  }
}

// Sends a sentence; in handshake mode, until the host acknowledges it with
// the value its checksum digits carry, or the sends run out.
Unit::Flow Unit::SendConfirmed(const std::string& sentence, bool corrupt, bool inList, bool loseAck) {
  for (int tries = 1;; ++tries) {
    bool damage = corrupt && (tries == 1 || o_.corruptAlways);
    std::string out = damage ? WithWrongChecksum(sentence) : sentence;
    if (damage) tr_.Note("checksum corrupted on purpose");
    // What the host should acknowledge is decided before any noise: the
    // unit knows what it meant to send.
    const bool awaitAck = handshake_ && HostAcknowledges(out);
    // For a damaged sentence this is the wrong value it carries. A host that acknowledges the
    // checksum it worked out itself gives another one, which is a mismatch and brings a resend.
    const uint8_t expected = CarriedChecksum(out);
    if (inList && tries == 1 && o_.noiseInside) out = WithNoiseInside(out);
    if (!SendLine(out)) return Flow::Stop;
    if (!awaitAck) return Flow::Ok;
    switch (AwaitAck(expected)) {
      case AckResult::Matched:
        if (loseAck && tries == 1) {
          tr_.Note("acknowledgement lost on purpose");
          // Leaves the switch, not the loop, so the sentence is sent again although the host has
          // it.
          break;
        }
        if (inList && !Sleep(o_.slowAfterAckMs)) return Flow::Stop;
        return Flow::Ok;
      case AckResult::Abandon:
        return Flow::Abandon;
      case AckResult::Stop:
        return Flow::Stop;
      case AckResult::Timeout:
        tr_.Note("no acknowledgement in time");
        break;
      case AckResult::Mismatch:
        break;
    }
    if (tries >= o_.ackTries) {
      tr_.Note("giving up after " + std::to_string(tries) + " sends");
      // Ok, not an error: a list goes on with its next sentence.
      return Flow::Ok;
    }
    tr_.Note("sending again");
  }
}

Unit::Flow Unit::SendAnswer(const std::string& textEndingInStar) {
  return SendConfirmed(trelkin::WithChecksum(textEndingInStar), false, false);
}

void Unit::HangUp() {
  // What was sent before the hang-up reaches the host (closing a
  // pseudo-terminal discards what its other end has not read yet); the
  // wait ends as soon as the host has taken it, and is long because a
  // loaded machine may leave the reader waiting that long.
  line_.Drain(std::chrono::milliseconds(3000));
  line_.HangUp();
  tr_.Note("line hung up after " + std::to_string(listSentencesSent_) + " list sentences");
  hungUp_ = true;
  stop_ = true;
}

// ---- protocol ---------------------------------------------------------------

bool Unit::AckFault(const std::set<std::string>& set, const std::string& name) const {
  return set.count(name) || set.count("ALL");
}

void Unit::Handle(const std::string& s) {
  if (o_.silent || silenced_ || stop_) return;
  if (IsAck(s)) {
    tr_.Note("acknowledgement not awaited, ignored");
    return;
  }
  bool command = IsCommand(s);
  std::string name = command ? CommandName(s) : "UPLOAD";
  // Comes before the checksum test and the acknowledgement, so even a damaged sentence triggers it
  // and the host gets no reply to it.
  if (o_.hangupOn.count(name)) {
    tr_.Note("hanging up on " + name + " on purpose");
    HangUp();
    return;
  }
  bool valid = trelkin::ChecksumValid(s);
  if ((handshake_ || command) && !Sleep(o_.slowMs)) return;
  // A wrong acknowledgement is given once per distinct sentence: insert succeeds the first time,
  // so the same sentence sent again is acknowledged rightly and, if valid, acted on.
  enum { kNone, kRight, kWrong } ack = kNone;
  if (handshake_) {
    if (AckFault(o_.noAck, name)) {
      tr_.Note("not acknowledged on purpose");
    } else if (AckFault(o_.wrongAck, name) && wrongAcked_.insert(s).second) {
      tr_.Note("wrong acknowledgement on purpose; sentence not acted on");
      ack = kWrong;
    } else {
      ack = kRight;
    }
  }
  bool act = valid && ack != kWrong;
  if (!valid)
    tr_.Note(command ? "command with bad checksum ignored" : "sentence with bad checksum not stored");
  // An upload is stored (and saved) before it is acknowledged, so a host
  // that has its acknowledgement finds the save file up to date.
  if (act && !command) Upload(s);
  if (ack != kNone) {
    uint8_t value = trelkin::NmeaChecksum(s);
    SendAck(ack == kWrong ? static_cast<uint8_t>(value ^ 0x5A) : value);
  }
  // Commands run after the acknowledgement: HANDOFF is still acknowledged, while a HANDON arriving
  // with the mode off is not.
  if (act && command && !stop_) {
    // After a command, a repeat of the last upload counts as a new one.
    lastUpload_.clear();
    Command(name);
  }
}

void Unit::Command(const std::string& asked) {
  // From here on the substituted name counts: with VERSION answered as TRACK, ignore and unable
  // are looked up for TRACK.
  std::string name = asked;
  if (auto wrong = o_.wrongAnswer.find(asked); wrong != o_.wrongAnswer.end()) {
    tr_.Note("answering " + asked + " as " + wrong->second + " on purpose");
    name = wrong->second;
  }
  if (o_.ignore.count(name)) {
    tr_.Note(name + " ignored on purpose");
    return;
  }
  if (o_.unable.count(name)) {
    SendAnswer("$PMGNCMD,UNABLE*");
    return;
  }
  if (name == "VERSION") {
    if (Sleep(o_.slowVersionMs)) SendAnswer("$PMGNVER," + o_.versionFields + "*");
  } else if (name == "HANDON") {
    handshake_ = true;
    tr_.Note("handshake mode on");
  } else if (name == "HANDOFF") {
    if (handshake_) tr_.Note("handshake mode off");
    handshake_ = false;
  } else if (name == "TON" || name == "TOFF") {
    tr_.Note(name == "TON" ? "transfer mode on" : "transfer mode off");
    SendAnswer("$PMGNCMD,END*");
  } else if (name == "WAYPOINT") {
    SendList(Kind::Waypoint, name);
  } else if (name == "ROUTE") {
    SendList(Kind::Route, name);
  } else if (name == "TRACK") {
    SendList(Kind::Track, name);
  } else {
    SendAnswer("$PMGNCMD,UNABLE*");
  }
}

Unit::Flow Unit::SendList(Kind kind, const std::string& name) {
  const auto& list = lists_.Of(kind);
  size_t count = list.size();  // uploads during the list are not part of it
  for (size_t i = 0; i < count; ++i) {
    // A new request ends this list; uploads meanwhile are handled at once.
    PollInput();
    while (!pending_.empty() && !stop_) {
      if (IsCommand(pending_.front()) && trelkin::ChecksumValid(pending_.front())) {
        tr_.Note("new command: " + name + " list abandoned");
        return Flow::Abandon;
      }
      std::string s = std::move(pending_.front());
      pending_.pop_front();
      Handle(s);
    }
    if (stop_) return Flow::Stop;
    // A copy, since an upload handled while this sentence waits for its acknowledgement may append
    // to the same list.
    std::string s = list[i];
    if (kind == Kind::Route && o_.routeNoIcons) s = RouteWithoutIcons(s);
    if (kind == Kind::Track && o_.trackNoNameDate) s = TrackWithoutNameDate(s);
    if (o_.longSentences && !SendLine(LongSentence(kind))) return Flow::Stop;
    if (o_.overlong > 0) {
      tr_.Note("overlong line of " + std::to_string(o_.overlong) + " bytes");
      std::string line = "$" + std::string(static_cast<size_t>(o_.overlong), 'Z') + "\r\n";
      FlipBits(line);
      if (!writer_.Send(line)) return Flow::Stop;
    }
    if (o_.nulFlood > 0) {
      tr_.Note("nul flood of " + std::to_string(o_.nulFlood) + " bytes");
      if (!writer_.Send(std::string(static_cast<size_t>(o_.nulFlood), '\0'))) return Flow::Stop;
    }
    // Positions count from 1 and start again in each list, so the default 0 matches none;
    // hangupAfter and silentAfter below use the total over all lists.
    Flow f = SendConfirmed(s, o_.corrupt == static_cast<long>(i + 1), true, o_.loseAck == static_cast<long>(i + 1));
    if (f != Flow::Ok) return f;
    ++listSentencesSent_;
    if (o_.hangupAfter > 0 && listSentencesSent_ >= o_.hangupAfter) {
      HangUp();
      return Flow::Stop;
    }
    if (o_.silentAfter > 0 && listSentencesSent_ >= o_.silentAfter) {
      tr_.Note("silent after " + std::to_string(listSentencesSent_) + " list sentences");
      silenced_ = true;
      return Flow::Ok;
    }
  }
  if (o_.noEnd.count(name)) {
    tr_.Note(name + " list sent without END on purpose");
    return Flow::Ok;
  }
  return SendAnswer("$PMGNCMD,END*");
}

void Unit::Upload(const std::string& s) {
  // In handshake mode an equal sentence in a row is taken for a resend. lastUpload_ is set before
  // the checks below, so a sentence they refuse is not kept on its repeat either.
  if (handshake_ && s == lastUpload_) {
    tr_.Note("same sentence again, stored once");
    return;
  }
  lastUpload_ = s;
  if (++uploads_ == o_.drop) {
    tr_.Note("upload " + std::to_string(uploads_) + " not kept on purpose");
    return;
  }
  Kind kind = Classify(s);
  auto& list = lists_.Of(kind);
  // A capacity of 0 keeps no waypoint and a negative one sets no limit. Handle acknowledges a
  // refused waypoint like any other.
  if (kind == Kind::Waypoint && o_.capacity >= 0 && static_cast<long>(list.size()) >= o_.capacity) {
    tr_.Note("memory full: waypoint not kept");
    return;
  }
  const std::string stored = Stored(storage_, kind, s);
  if (stored != s) tr_.Note("kept as " + stored);
  list.push_back(stored);
  if (o_.save.empty()) return;
  std::string error;
  // A sentence that belongs at the end is appended alone; otherwise all lists are saved. A failure
  // is only noted.
  bool ok = BelongsAtEnd(lists_, kind) ? AppendToSaved(o_.save, stored, error)
                                       : SaveLists(o_.save, lists_, error);
  if (!ok) tr_.Note(error);
}

void Unit::Run() {
  while (!stop_) {
    std::string s;
    // With no deadline, false can only mean a stop.
    if (!Next(s, kForever)) break;
    Handle(s);
  }
}

}  // namespace sim
