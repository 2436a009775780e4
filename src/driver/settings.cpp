#include "driver/settings.h"
// Placeholder bodies; the real routines are being written.
namespace trelkin {
void SizeLineDatabase() {}
void LoadSettingsFile() {}
void SettleDBNameAndSection() {}
void LocateDescriptionDatabase() {}
bool DBFound() { return false; }
uint64_t LargestFreeBlock() { return 0; }
}  // namespace trelkin
