// The receive ring: 4,097 slots holding at most 4,096 unread bytes, a
// single-producer single-consumer queue. The receiver thread alone writes
// RxHead and the slots from RxHead on; the reader alone writes RxTail. A
// byte that arrives while 4,096 are unread is dropped. The receiver stores a
// whole read at once: one look at RxTail, one or two copies, one release of
// RxHead, so a chunk costs the same synchronisation as a single byte. The
// reader may do the same: copy a run of unread bytes out, then take them
// with one release of RxTail.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace trelkin {

inline constexpr uint16_t kRxSlots = 4097;

class RxRingBuffer {
 public:
  void Reset();
  // Producer: stores the byte; false when the ring was full and it was dropped.
  bool Put(uint8_t byte);
  // Producer: stores as many of the bytes as there is room for, in order,
  // and drops the rest; returns how many were stored.
  std::size_t Put(const uint8_t* bytes, std::size_t count);
  // Either side: the unread bytes at this moment.
  std::size_t Count() const;
  // Consumer.
  bool Ready() const;
  uint8_t Get();
  uint8_t Peek() const;
  // Consumer: copies up to most of the unread bytes into out, oldest first,
  // without taking them; returns how many.
  std::size_t Copy(uint8_t* out, std::size_t most) const;
  // Consumer: takes count bytes (at most the unread ones) in one step.
  void Skip(std::size_t count);

 private:
  std::array<uint8_t, kRxSlots> RxRing{};
  std::atomic<uint16_t> RxHead{0};
  std::atomic<uint16_t> RxTail{0};
};

}  // namespace trelkin
