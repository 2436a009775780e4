#include "pcservices/rxring.h"
// Placeholder bodies; the real ring is being written.
namespace trelkin {
void RxRingBuffer::Reset() {}
bool RxRingBuffer::Put(uint8_t) { return false; }
bool RxRingBuffer::Ready() const { return false; }
uint8_t RxRingBuffer::Get() { return 0; }
uint8_t RxRingBuffer::Peek() const { return 0; }
}  // namespace trelkin
