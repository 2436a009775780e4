/*
 * Sets console verbosity to 1 and readies a 1050-line database that skips comments, aborting when
 * Init fails.
 */
#include "base/console.h"
#include "linedb/linedb.h"
#include "support/fuzzexit.h"

#include <cstdlib>

namespace fuzzing {

void ResetRunState() { trelkin::SetVerbosity(1); }

void ReadyDatabase(trelkin::LineDatabase& db) {
  db.SetMaxLines(1050);
  if (!db.Init()) std::abort();
  db.SetSkipComments(true);
}

}  // namespace fuzzing
