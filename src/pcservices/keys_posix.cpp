#include "pcservices/keys.h"
// Placeholder bodies; the real key service is being written.
namespace trelkin {
uint8_t ReadKey() { return 27; }
bool KeyPressed() { return true; }
void DiscardTypeAhead() {}
int KeyWaitDescriptor() { return -1; }
void KeyModeEnd() {}
}  // namespace trelkin
