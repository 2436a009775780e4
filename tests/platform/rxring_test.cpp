// The receive ring against a producer thread standing in for the receiver.
#include "platform/rxring.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A bulk store takes what fits, in order, across the end of the array, and
// drops the rest exactly as single stores would.
TEST(RxRing, BulkStoreFillsAcrossTheWrapAndDropsWhatDoesNotFit) {
  static RxRingBuffer ring;
  const struct {
    const char* name;
    int unreadBefore;  // bytes left unread in the ring before the store
    int offered;
    int stored;
  } cases[] = {
      {"into an empty ring", 0, 100, 100},
      {"exactly to full", 96, 4000, 4000},
      {"more than the room left", 4000, 200, 96},
      {"into a full ring", kCapacity, 10, 0},
      {"larger than the ring", 0, 5000, kCapacity},
  };
  std::vector<uint8_t> bytes(6000);
  for (int i = 0; i < 6000; ++i) bytes[i] = Pattern(i);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ring.Reset();
    // Start 3,000 slots in, so that the stores wrap around the array's end.
    Produce(ring, 3000, 0, nullptr);
    while (ring.Ready()) ring.Get();
    Produce(ring, c.unreadBefore, 0, nullptr);
    EXPECT_EQ(ring.Put(bytes.data() + 1000, static_cast<std::size_t>(c.offered)),
              static_cast<std::size_t>(c.stored));
    EXPECT_EQ(ring.Count(), static_cast<std::size_t>(c.unreadBefore + c.stored));
    for (int i = 0; i < c.unreadBefore; ++i) ASSERT_EQ(ring.Get(), Pattern(i)) << i;
    for (int i = 0; i < c.stored; ++i) ASSERT_EQ(ring.Get(), Pattern(1000 + i)) << i;
    EXPECT_FALSE(ring.Ready());
  }
}

// A bulk read copies the oldest unread bytes across the end of the array
// without taking them; a skip then takes them, never more than are unread.
TEST(RxRing, BulkReadCopiesAcrossTheWrapAndSkipTakesOnlyWhatIsUnread) {
  static RxRingBuffer ring;
  ring.Reset();
  Produce(ring, 4000, 0, nullptr);  // start near the end of the array
  while (ring.Ready()) ring.Get();
  Produce(ring, 300, 0, nullptr);
  std::vector<uint8_t> out(400);
  ASSERT_EQ(ring.Copy(out.data(), 400), 300u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], Pattern(i)) << i;
  EXPECT_EQ(ring.Count(), 300u);  // nothing taken
  ASSERT_EQ(ring.Copy(out.data(), 10), 10u);
  ring.Skip(120);
  EXPECT_EQ(ring.Count(), 180u);
  EXPECT_EQ(ring.Peek(), Pattern(120));
  ring.Skip(1000);  // more than is unread: takes what is there
  EXPECT_FALSE(ring.Ready());
  EXPECT_EQ(ring.Copy(out.data(), 10), 0u);
  Produce(ring, kCapacity, 0, nullptr);  // the ring still holds a full 4,096
  EXPECT_EQ(ring.Count(), static_cast<std::size_t>(kCapacity));
}

// The same laps with the consumer reading in runs of changing sizes, as the
// receiver of sentences does.
TEST(RxRing, ConcurrentBulkConsumerGetsEveryByteInOrder) {
  static RxRingBuffer ring;
  constexpr int kTotal = 10 * trelkin::kRxSlots + 123;
  std::vector<uint8_t> bytes(kTotal);
  for (int i = 0; i < kTotal; ++i) bytes[i] = Pattern(i);
  ring.Reset();
  std::thread producer([&] {
    int i = 0;
    int chunk = 1;
    while (i < kTotal) {
      i += static_cast<int>(ring.Put(bytes.data() + i, static_cast<std::size_t>(std::min(chunk, kTotal - i))));
      chunk = chunk % 997 + 13;
      std::this_thread::yield();
    }
  });
  int received = 0;
  bool inOrder = true;
  std::size_t run = 1;
  uint8_t out[256];
  while (received < kTotal) {
    const std::size_t got = ring.Copy(out, run);
    if (got == 0) {
      std::this_thread::yield();
      continue;
    }
    const std::size_t used = (got + 1) / 2;  // some of the run stays unread
    for (std::size_t k = 0; k < used; ++k)
      if (out[k] != Pattern(received + static_cast<int>(k))) inOrder = false;
    ring.Skip(used);
    received += static_cast<int>(used);
    run = run % 256 + 1;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(ring.Ready());
}

// Producer and consumer run at the same time for many laps of the ring, so
// both positions wrap from the last slot to the first again and again; the
// producer retries what was dropped so every byte must come out in order.
// It stores byte by byte, and then in reads of changing sizes as the
// receiver does.
TEST(RxRing, ConcurrentProducerAndConsumerWrapManyTimesInOrder) {
  static RxRingBuffer ring;
  constexpr int kTotal = 10 * trelkin::kRxSlots + 123;
  std::vector<uint8_t> bytes(kTotal);
  for (int i = 0; i < kTotal; ++i) bytes[i] = Pattern(i);
  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk stores" : "single stores");
    ring.Reset();
    std::thread producer([&] {
      int i = 0;
      int chunk = 1;
      while (i < kTotal) {
        if (bulk) {
          const int offered = std::min(chunk, kTotal - i);
          i += static_cast<int>(ring.Put(bytes.data() + i, static_cast<std::size_t>(offered)));
          chunk = chunk % 997 + 13;
        } else if (ring.Put(bytes[i])) {
          ++i;
          continue;
        }
        std::this_thread::yield();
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
}

}  // namespace
