// The pacing of the pages' event streams: a stream that waits out the rest
// of its tenth of a second sleeps through the changes that come meanwhile,
// however many, and is then told of each changed job once.
#include "ui/event_hub.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace trelkin {
namespace {

using namespace std::chrono_literals;

long VoluntarySwitchesOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST(EventHub, AStreamSleepsThroughItsPauseWhileJobsChange) {
  EventHub hub;
  EventHub::Seen seen = hub.Now();
  std::vector<std::string> jobs;
  bool state = false;
  EventHub::Wake wake = EventHub::Wake::Quiet;
  long switches = 0;
  std::atomic<bool> done{false};
  std::thread stream([&] {
    const long before = VoluntarySwitchesOfThisThread();
    wake = hub.WaitForChange(seen, std::chrono::steady_clock::now() + 300ms, jobs, state);
    switches = VoluntarySwitchesOfThisThread() - before;
    done = true;
  });
  // A fast backup's progress: a change after every sentence.
  for (long i = 0; !done; ++i) hub.JobChanged(i % 2 == 0 ? "1" : "2");
  stream.join();
  EXPECT_EQ(wake, EventHub::Wake::Changed);
  EXPECT_EQ(jobs, (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(state);
  // Asleep for the pause, awake once to send: a few switches, not one
  // per change.
  EXPECT_LT(switches, 20);
}

}  // namespace
}  // namespace trelkin
