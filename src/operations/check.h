// The check of a restore (r ... -check): read back what was sent, compare.
//
// How this works: the restore hands every sentence it sent to a
// ListSentences. Once the upload has ended and its result is shown,
// ReadBack asks the unit, in the same session and with the same handshake
// setting, for each list the restore sent a sentence of (waypoints,
// routes, track), exactly as a backup asks for it, keeps what comes in
// memory, and compares it with what was sent (operations/comparison.h) by
// the rules of the unit's family. A unit that stops answering ends the run
// with the list's code, as a backup would. ShowCheckReport writes the
// result: each item that differs (each field with both values) or is
// missing, every item at verbosity 3 and above, and one count line per
// list checked. A report with faults (Faults() above 0) ends the run with a
// code of its own once the unit has left its modes (the run sequence).
#pragma once

#include "nmea/linkstate.h"
#include "operations/comparison.h"

namespace trelkin {

CheckReport ReadBack(Session& session, const ListSentences& sent);
void ShowCheckReport(const Session& session, const CheckReport& report);

}  // namespace trelkin
