// The events of a transfer, for a front end (base/events.h).
//
// How this works: a backup or restore calls these only when the session has
// an event stream. A list's "begin" and "end" frame its "progress" lines,
// one per sentence kept (backup) or sent (restore), with the count so far
// and, in a restore, the list's total from the "plan" made before the first
// sentence goes out. The sentence's address says which list it belongs to.
// The caller keeps the line buffer, so a line per sentence allocates
// nothing once it has grown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/events.h"
#include "operations/backup.h"

namespace trelkin {

enum class TransferList : uint8_t { Waypoints, Routes, Track, Other };

std::string_view TransferListName(TransferList list);
TransferList TransferListOf(BackupKind list);
// The list a sentence of a backup file belongs to.
TransferList ListOfSentence(std::string_view sentence);

struct TransferPlan {
  int64_t sentences[4] = {0, 0, 0, 0};  // by TransferList
};

void EmitPlan(RunEvents& events, const TransferPlan& plan);
void EmitListBegin(RunEvents& events, TransferList list);
void EmitListEnd(RunEvents& events, TransferList list, int64_t count);
// total < 0: not known.
void EmitProgress(RunEvents& events, std::string& buffer, TransferList list, int64_t count, int64_t total = -1);

}  // namespace trelkin
