// Reading one of the unit's lists: the request, its answer, every sentence
// up to the list's END.
//
// How this works: ReadList sends the list's request (at most Retries + 1
// times, each followed by one full Timeout wait) until the unit answers
// with a sentence of the list or its END, checks that the request was
// acknowledged when the handshake is on, and then hands each sentence that
// passed its checksum to the sink, in order, until END. A sentence the unit
// sends again in handshake mode after its acknowledgement (it missed it) is
// not handed on twice. A damaged sentence is traced and left out, and so
// is one too long to keep (nmea/receiver.h), counted once however often a
// handshaking unit sends it again; the result says whether any sentence
// was damaged and how many were too long. Every failure ends the run with the list's
// code (no answer, request not acknowledged, list without END). The backup
// writes what it gets into the file; the check of a restore compares it.
#pragma once

#include <cstdint>
#include <string>

#include "nmea/linkstate.h"
#include "operations/backup.h"

namespace trelkin {

class ListSink {
 public:
  virtual ~ListSink() = default;
  // The unit answered the request; empty: with END at once.
  virtual void Answered(bool empty) = 0;
  // An intact sentence of the list; the sink may change it (its buffer is
  // reused for the next one).
  virtual void Take(std::string& sentence) = 0;
};

struct ListReadResult {
  bool dropped = false;  // a sentence of the list arrived with a bad checksum
  int32_t tooLong = 0;   // sentences too long to keep, each counted once
};

ListReadResult ReadList(Session& session, BackupKind list, ListSink& sink);

}  // namespace trelkin
