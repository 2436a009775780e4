#include "pcservices/serial.h"
// Placeholder bodies: behaves as a port that does not exist.
namespace trelkin {
namespace {
std::array<PortEntry, 6> gPorts;
}
std::array<PortEntry, 6>& PortTable() { return gPorts; }
void ComInit() {}
void ComOpen(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void ComClose() {}
void ComPutChar(uint8_t) {}
bool SendTimedOut() { return false; }
bool ComCharReady() { return false; }
uint8_t ComGetChar() { return 0; }
uint8_t ComPeekChar() { return 0; }
bool ComIsOpen() { return false; }
bool ComReceptionEnded() { return false; }
}  // namespace trelkin
