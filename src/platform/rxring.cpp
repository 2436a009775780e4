#include "platform/rxring.h"

#include <algorithm>
#include <cstring>

namespace trelkin {

namespace {

uint16_t NextSlot(uint16_t slot) { return slot + 1 == kRxSlots ? 0 : static_cast<uint16_t>(slot + 1); }

}  // namespace

// Only while no producer runs (the receiver thread is started afterwards,
// which orders these stores before its first access).
void RxRingBuffer::Reset() {
  RxRing.fill(0);
  RxHead.store(0, std::memory_order_relaxed);
  RxTail.store(0, std::memory_order_relaxed);
}

bool RxRingBuffer::Put(uint8_t byte) {
  const uint16_t head = RxHead.load(std::memory_order_relaxed);
  const uint16_t next = NextSlot(head);
  // Acquire: the reader's last look at the slot we are about to reuse
  // happened before it moved RxTail past it.
  if (next == RxTail.load(std::memory_order_acquire)) return false;  // 4,096 unread: dropped
  RxRing[head] = byte;
  RxHead.store(next, std::memory_order_release);  // publishes the byte
  return true;
}

std::size_t RxRingBuffer::Put(const uint8_t* bytes, std::size_t count) {
  const uint16_t head = RxHead.load(std::memory_order_relaxed);
  const uint16_t tail = RxTail.load(std::memory_order_acquire);
  const std::size_t unread = head >= tail ? head - tail : kRxSlots - tail + head;
  const std::size_t stored = std::min(count, kRxSlots - 1 - unread);
  const std::size_t first = std::min<std::size_t>(stored, kRxSlots - head);  // up to the end of the array
  std::memcpy(RxRing.data() + head, bytes, first);
  std::memcpy(RxRing.data(), bytes + first, stored - first);
  const std::size_t next = head + stored;
  RxHead.store(static_cast<uint16_t>(next >= kRxSlots ? next - kRxSlots : next), std::memory_order_release);
  return stored;
}

std::size_t RxRingBuffer::Count() const {
  const uint16_t head = RxHead.load(std::memory_order_acquire);
  const uint16_t tail = RxTail.load(std::memory_order_acquire);
  return head >= tail ? head - tail : kRxSlots - tail + head;
}

bool RxRingBuffer::Ready() const {
  return RxHead.load(std::memory_order_acquire) != RxTail.load(std::memory_order_relaxed);
}

uint8_t RxRingBuffer::Get() {
  const uint16_t tail = RxTail.load(std::memory_order_relaxed);
  // An empty ring gives 0 and stays as it is: moving RxTail past RxHead
  // would turn the ring into 4,096 bytes of stale data.
  if (RxHead.load(std::memory_order_acquire) == tail) return 0;
  const uint8_t byte = RxRing[tail];
  RxTail.store(NextSlot(tail), std::memory_order_release);  // frees the slot
  return byte;
}

uint8_t RxRingBuffer::Peek() const {
  const uint16_t tail = RxTail.load(std::memory_order_relaxed);
  if (RxHead.load(std::memory_order_acquire) == tail) return 0;
  return RxRing[tail];
}

std::size_t RxRingBuffer::Copy(uint8_t* out, std::size_t most) const {
  const uint16_t tail = RxTail.load(std::memory_order_relaxed);
  const uint16_t head = RxHead.load(std::memory_order_acquire);  // the bytes before it are stored
  const std::size_t unread = head >= tail ? head - tail : kRxSlots - tail + head;
  const std::size_t count = std::min(most, unread);
  const std::size_t first = std::min<std::size_t>(count, kRxSlots - tail);  // up to the end of the array
  std::memcpy(out, RxRing.data() + tail, first);
  std::memcpy(out + first, RxRing.data(), count - first);
  return count;
}

void RxRingBuffer::Skip(std::size_t count) {
  const uint16_t tail = RxTail.load(std::memory_order_relaxed);
  const uint16_t head = RxHead.load(std::memory_order_acquire);
  const std::size_t unread = head >= tail ? head - tail : kRxSlots - tail + head;
  const std::size_t next = tail + std::min(count, unread);
  RxTail.store(static_cast<uint16_t>(next >= kRxSlots ? next - kRxSlots : next), std::memory_order_release);
}

}  // namespace trelkin
