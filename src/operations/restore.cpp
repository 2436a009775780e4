#include "operations/restore.h"
// Placeholder bodies; the restore is being written.
namespace trelkin {
void RestoreToUnit() {}
bool GetWaypointKey(const std::string&, std::string&) { return false; }
bool GetRouteKey(const std::string&, std::string&) { return false; }
}  // namespace trelkin
