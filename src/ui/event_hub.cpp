/*
 * Counts changes under one mutex and wakes the waiting streams, each of which compares the
 * counters with its own copy. Because the comparison uses numbers and not the notification itself,
 * a change made while a stream is busy elsewhere is found at its next wait.
 */
#include "ui/event_hub.h"

namespace trelkin {

void EventHub::JobChanged(const std::string& id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++jobs_[id];
  }
  changed_.notify_all();
}

void EventHub::StateChanged() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++state_;
  }
  changed_.notify_all();
}

void EventHub::Probe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++probe_;
  }
  changed_.notify_all();
}

void EventHub::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  stopping_.notify_all();
}

EventHub::Seen EventHub::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Seen{state_, jobs_, probe_};
}

EventHub::Wake EventHub::WaitForChange(Seen& seen, std::chrono::steady_clock::time_point notBefore,
                                       std::vector<std::string>& jobs, bool& state) {
  jobs.clear();
  state = false;
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_.wait_until(lock, notBefore, [&] { return stopped_; });
  const auto moved = [&] {
    if (stopped_ || state_ != seen.state || probe_ != seen.probe) return true;
    for (const auto& [id, version] : jobs_) {
      const auto it = seen.jobs.find(id);
      if (it == seen.jobs.end() || it->second != version) return true;
    }
    return false;
  };
  if (!changed_.wait_for(lock, kQuiet, moved)) return Wake::Quiet;
  if (stopped_) return Wake::Stopped;
  // After a Probe alone the answer is Changed with state false and jobs empty.
  state = state_ != seen.state;
  seen.state = state_;
  seen.probe = probe_;
  for (const auto& [id, version] : jobs_) {
    // A job new to this stream starts at 0 here, while JobChanged counts from 1, so it is
    // reported. Moving from 4 to 7 gives one entry, not three.
    uint64_t& known = seen.jobs[id];
    if (known != version) {
      jobs.push_back(id);
      known = version;
    }
  }
  return Wake::Changed;
}

}  // namespace trelkin
