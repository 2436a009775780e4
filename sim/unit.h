// The unit's protocol engine: reads the host's sentences, answers commands,
// sends its lists, stores uploads, and plays the checksum handshake and the
// configured faults.
//
// How it works. One loop takes complete sentences from the host (assembled
// while the unit waits or writes, so input never stalls) and handles each:
// - In handshake mode every received sentence except the host's own
//   $PMGNCSM acknowledgements is acknowledged first with
//   "$PMGNCSM,<checksum computed over what arrived>*<own checksum>".
// - A sentence whose checksum is wrong is not acted on (not answered, not
//   stored); the acknowledgement's value tells the host to send it again.
// - "$PMGNCMD,<NAME>..." is a command; NAME runs up to the first "," or
//   "*". VERSION, HANDON, HANDOFF, TON, TOFF, WAYPOINT, ROUTE and TRACK are
//   known, anything else draws UNABLE. Other sentences are uploads and go
//   into the lists (and the save file), as the storage options keep them
//   (storage.h); an upload past the waypoint capacity, or the one to drop,
//   is acknowledged and not kept.
// - In handshake mode, after each $PMGN or $GPWPL sentence the unit sends
//   (never after its acknowledgements) it waits for the host's
//   acknowledgement; a wrong value or none within the ack time-out makes it
//   send the same sentence again, up to a bounded number of sends. The
//   value it expects is the one its own checksum digits carry, so a
//   sentence it corrupted on purpose is sent again like a damaged one.
// - A valid command that arrives while a list is being sent (or while an
//   acknowledgement is awaited) abandons the list: the newer request wins.
//   Uploads that arrive meanwhile are handled on the spot.
// - Line faults: noise between sentences (--garbage) or inside list
//   sentences (--noise-inside, first send only, so the handshake recovers
//   it), over-long lines and NUL floods before each list sentence, bit
//   errors on everything sent, silence or a hang-up part-way, and answers
//   to the wrong command. Random faults come from one seeded generator, so
//   a run repeats exactly.
// Every step is written to the transcript.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <string>

#include "assembler.h"
#include "line.h"
#include "lists.h"
#include "options.h"
#include "pacer.h"
#include "storage.h"
#include "transcript.h"

namespace sim {

class Unit {
 public:
  Unit(const Options& options, Lists& lists, Line& line, Transcript& transcript);
  // Runs until a stop signal, the loss of the line or a hang-up fault.
  void Run();
  bool HungUp() const { return hungUp_; }

 private:
  enum class Flow { Ok, Abandon, Stop };
  enum class AckResult { Matched, Mismatch, Timeout, Abandon, Stop };

  bool Pump(TimePoint deadline, bool wantWrite);
  void PollInput();
  void Take(const std::string& bytes);
  bool Next(std::string& sentence, TimePoint deadline);
  bool Sleep(long ms);

  void Handle(const std::string& sentence);
  void Command(const std::string& name);
  void Upload(const std::string& sentence);
  Flow SendList(Kind kind, const std::string& name);

  bool SendLine(const std::string& sentence);
  void SendAck(uint8_t value);
  Flow SendConfirmed(const std::string& sentence, bool corrupt, bool inList, bool loseAck = false);
  Flow SendAnswer(const std::string& textEndingInStar);
  AckResult AwaitAck(uint8_t expected);
  void HangUp();
  std::string WithNoiseInside(const std::string& sentence);
  void FlipBits(std::string& bytes);

  bool AckFault(const std::set<std::string>& set, const std::string& name) const;

  const Options& o_;
  const StorageRules storage_;
  Lists& lists_;
  Line& line_;
  Transcript& tr_;
  PacedWriter writer_;
  Assembler assembler_;
  std::deque<std::string> pending_;
  std::set<std::string> wrongAcked_;
  std::string lastUpload_;
  std::mt19937 noise_;
  bool handshake_ = false;
  bool stop_ = false;
  long syncs_ = 0;  // sync requests answered
  bool hungUp_ = false;
  long listSentencesSent_ = 0;
  long uploads_ = 0;  // uploaded sentences taken (a repeat of the last one not counted)
  bool silenced_ = false;  // --silent-after reached
  TimePoint sentenceBegan_{};  // when the "$" of the sentence under way arrived
};

}  // namespace sim
