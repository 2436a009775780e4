#include "nmea/sender.h"
// Placeholder body; the sender is being written.
namespace trelkin {
void SendSentence(std::string) {}
}  // namespace trelkin
