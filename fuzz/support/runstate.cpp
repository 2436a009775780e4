#include "base/runsettings.h"
#include "linedb/linedb.h"
#include "nmea/linkstate.h"
#include "operations/device.h"
#include "support/fuzzexit.h"

#include <cstdlib>

namespace fuzzing {

void ResetRunState() {
  trelkin::ResetSettings();
  trelkin::ResetLinkState();
  trelkin::ResetUnitInfo();
  trelkin::DBReset();
  trelkin::SetMaxLines(1050);
  if (!trelkin::DBInit()) std::abort();
  trelkin::SetDBSkipComments(true);
}

}  // namespace fuzzing
