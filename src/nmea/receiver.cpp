#include "nmea/receiver.h"
// Placeholder body; the receiver is being written.
namespace trelkin {
bool ReceiveSentence(std::string_view, bool) { return false; }
}  // namespace trelkin
