// The events of a restore's check, for a front end (base/events.h).
//
// How this works: once the check's report is made, EmitCheckReport writes
// it whole: one "check" line per item in the report's order (waypoints,
// routes, track), with its status and, for an item that differs, each
// field with what was sent and what the unit holds; then one
// "check-summary" line per list checked, with its counts. The texts are the
// ones the console shows.
#pragma once

#include "base/events.h"
#include "operations/comparison.h"

namespace trelkin {

void EmitCheckReport(RunEvents& events, const CheckReport& report);

}  // namespace trelkin
