// The real clock's waits: wakes are never lost, deadlines are kept, and a wait that
// has returned leaves nothing behind that would end the next one early.
#include "platform/clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void WaitForEvent(std::optional<trelkin::SteadyTime> deadline, bool keys) {
  trelkin::RealClock().WaitUntil(deadline, keys);
}
void WakeWaiters() { trelkin::RealClock().Wake(); }

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class WaitTest : public ::testing::Test {};

TEST_F(WaitTest, DeadlineIsKeptNeitherEarlyNorLate) {
  for (int ms : {0, 1, 30, 120}) {
    const auto start = Clock::now();
    const auto deadline = start + milliseconds(ms);
    WaitForEvent(deadline, false);
    EXPECT_GE(Clock::now(), deadline) << ms;
    EXPECT_LT(Since(start), milliseconds(ms + 500)) << ms;
  }
  const auto start = Clock::now();
  WaitForEvent(start - milliseconds(100), false);  // already past: returns at once
  EXPECT_LT(Since(start), milliseconds(1000));
}

TEST_F(WaitTest, WakeBeforeTheWaitIsNotLostAndIsConsumed) {
  // The wake lands between the caller's check and its wait.
  WakeWaiters();
  auto start = Clock::now();
  WaitForEvent(std::nullopt, false);
  EXPECT_LT(Since(start), milliseconds(1000));

  // Thousands of wakes, more than a pipe holds, neither block the waker
  // nor survive the one wait that sees them.
  for (int i = 0; i < 200000; ++i) WakeWaiters();
  WaitForEvent(Clock::now() + milliseconds(1000), false);
  start = Clock::now();
  WaitForEvent(start + milliseconds(80), false);
  EXPECT_GE(Since(start), milliseconds(80));
}

TEST_F(WaitTest, WakeFromAnotherThreadEndsAnEndlessWait) {
  // The wait must last until the wake: the waker marks the moment before
  // it wakes, so a wait that returned on its own would find no mark,
  // however the threads are scheduled.
  std::atomic<bool> woken{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(50));
    woken = true;
    WakeWaiters();
  });
  const auto start = Clock::now();
  WaitForEvent(std::nullopt, false);
  EXPECT_TRUE(woken.load());
  EXPECT_LT(Since(start), milliseconds(3000));
  waker.join();
}

// With keys the wait also ends when standard input has a byte; without
// keys the same byte is ignored.
TEST_F(WaitTest, KeysOnStandardInputEndTheWaitOnlyWhenAsked) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedIn = dup(STDIN_FILENO);
  ASSERT_GE(savedIn, 0);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  ASSERT_EQ(write(fds[1], "k", 1), 1);

  auto start = Clock::now();
  WaitForEvent(start + milliseconds(100), false);
  EXPECT_GE(Since(start), milliseconds(100));

  start = Clock::now();
  WaitForEvent(start + milliseconds(5000), true);
  EXPECT_LT(Since(start), milliseconds(3000));

  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
