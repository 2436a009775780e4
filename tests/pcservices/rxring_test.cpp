// The receive ring against a producer thread standing in for the receiver.
#include "pcservices/rxring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using trelkin::RxRingBuffer;

constexpr int kCapacity = 4096;

uint8_t Pattern(int i) { return static_cast<uint8_t>(i * 7 + i / 256); }

// Runs producer to completion on its own thread, as the receiver would.
void Produce(RxRingBuffer& ring, int count, int first, std::vector<bool>* stored) {
  std::thread producer([&] {
    for (int i = 0; i < count; ++i) {
      const bool ok = ring.Put(Pattern(first + i));
      if (stored != nullptr) stored->push_back(ok);
    }
  });
  producer.join();
}

TEST(RxRing, KeepsFullRingInOrderDropsTheNextAndStoresAgainAfterOneRead) {
  static RxRingBuffer ring;
  ring.Reset();
  EXPECT_FALSE(ring.Ready());
  std::vector<bool> stored;
  Produce(ring, kCapacity + 2, 0, &stored);
  for (int i = 0; i < kCapacity; ++i) ASSERT_TRUE(stored[i]) << i;
  EXPECT_FALSE(stored[kCapacity]);
  EXPECT_FALSE(stored[kCapacity + 1]);

  // One read frees one slot: the next byte is stored, the one after is not.
  ASSERT_TRUE(ring.Ready());
  EXPECT_EQ(ring.Peek(), Pattern(0));
  EXPECT_EQ(ring.Get(), Pattern(0));
  stored.clear();
  Produce(ring, 2, 9000, &stored);
  EXPECT_TRUE(stored[0]);
  EXPECT_FALSE(stored[1]);

  for (int i = 1; i < kCapacity; ++i) {
    ASSERT_TRUE(ring.Ready());
    ASSERT_EQ(ring.Get(), Pattern(i)) << i;
  }
  ASSERT_TRUE(ring.Ready());
  EXPECT_EQ(ring.Get(), Pattern(9000));
  EXPECT_FALSE(ring.Ready());
}

TEST(RxRing, PeekKeepsTheByteAndAnEmptyRingStaysEmpty) {
  static RxRingBuffer ring;
  ring.Reset();
  EXPECT_EQ(ring.Get(), 0);  // callers should not, but it must not break the ring
  EXPECT_FALSE(ring.Ready());
  Produce(ring, 1, 5, nullptr);
  EXPECT_EQ(ring.Peek(), Pattern(5));
  EXPECT_EQ(ring.Peek(), Pattern(5));
  EXPECT_TRUE(ring.Ready());
  EXPECT_EQ(ring.Get(), Pattern(5));
  EXPECT_FALSE(ring.Ready());
  Produce(ring, kCapacity, 0, nullptr);  // still holds a full 4,096 after the misuse
  int count = 0;
  while (ring.Ready()) ASSERT_EQ(ring.Get(), Pattern(count++));
  EXPECT_EQ(count, kCapacity);
}

// Producer and consumer run at the same time for many laps of the ring, so
// both positions wrap from the last slot to the first again and again; the
// producer retries a dropped byte so every byte must come out in order.
TEST(RxRing, ConcurrentProducerAndConsumerWrapManyTimesInOrder) {
  static RxRingBuffer ring;
  ring.Reset();
  constexpr int kTotal = 10 * trelkin::kRxSlots + 123;
  std::atomic<int> drops{0};
  std::thread producer([&] {
    for (int i = 0; i < kTotal; ++i) {
      while (!ring.Put(Pattern(i))) {
        drops.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
      }
    }
  });
  int received = 0;
  bool inOrder = true;
  while (received < kTotal) {
    if (!ring.Ready()) {
      std::this_thread::yield();
      continue;
    }
    const uint8_t peeked = ring.Peek();
    const uint8_t got = ring.Get();
    if (peeked != got || got != Pattern(received)) inOrder = false;
    ++received;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(ring.Ready());
}

}  // namespace
