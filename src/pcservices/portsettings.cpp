#include "pcservices/portsettings.h"
// Placeholder body; the real port settings are being written.
namespace trelkin {
void ApplyPortSettings() {}
}  // namespace trelkin
