#include "operations/monitor.h"
// Placeholder body; the monitor is being written.
namespace trelkin {
void SpecialCommandMonitor() {}
}  // namespace trelkin
