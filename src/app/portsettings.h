// The chosen port's [COMn] section: IRQ, INTVect, INTMask1, INTMask2,
// BaseAdr, Device, Speed, Parity, Databits, Stopbits (codes 70 to 78 and
// their warnings). Writes the port's section and the line settings.
#pragma once

#include "base/runsettings.h"
#include "linedb/linedb.h"

namespace trelkin {

void ApplyPortSettings(const LineDatabase& db, RunSettings& s);

}  // namespace trelkin
