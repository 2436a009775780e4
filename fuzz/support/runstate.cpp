#include "base/console.h"
#include "linedb/linedb.h"
#include "support/fuzzexit.h"

#include <cstdlib>

namespace fuzzing {

void ResetRunState() {
  trelkin::SetVerbosity(1);
  trelkin::DBReset();
  trelkin::SetMaxLines(1050);
  if (!trelkin::DBInit()) std::abort();
  trelkin::SetDBSkipComments(true);
}

}  // namespace fuzzing
