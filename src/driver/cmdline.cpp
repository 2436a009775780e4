#include "driver/cmdline.h"
// Placeholder body; the real parser is being written.
namespace trelkin {
void ParseCommandLine(int, char**) {}
}  // namespace trelkin
