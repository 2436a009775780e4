#include "pcservices/kbdguard.h"
// Placeholder bodies; the real guard is being written.
namespace trelkin {
void SignalsInit() {}
void KbdGuardInstall() {}
bool KbdGuardInstalled() { return false; }
bool UserBreak() { return false; }
}  // namespace trelkin
