// Nothing to set up on POSIX (see std_streams.h).
#include "platform/std_streams.h"

namespace trelkin {

void SetUpStandardStreams() {}
void RestoreConsole() {}

}  // namespace trelkin
