// Waiting on a condition with a deadline: the condition is tried again every
// few milliseconds until it holds or the limit passes, so a test waits as
// long as a loaded machine needs and no longer than the limit.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// True once cond holds; false if it still does not when limit has passed.
inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testing_support
