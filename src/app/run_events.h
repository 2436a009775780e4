// The events of trelkin's run sequence itself (base/events.h): "start" once
// the command line is read, "unit" once the unit has said who it is, with
// its family and limits from the family rules that the GPX exchange follows
// (gpx/family.h), so that a front end and an import never disagree.
#pragma once

#include "base/events.h"
#include "base/runsettings.h"
#include "nmea/linkstate.h"

namespace trelkin {

void EmitStart(RunEvents& events, const RunSettings& settings);
void EmitUnit(RunEvents& events, const UnitInfo& unit);

}  // namespace trelkin
