#include "driver/run.h"
// Placeholder body; the run sequence is being written.
namespace trelkin {
int RunProgram(int, char**) { return 0; }
}  // namespace trelkin
