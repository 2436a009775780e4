// An in-memory serial line and a clock the test moves, for tests of the
// link and the unit operations without a pseudo-terminal and without sleeps.
//
// How this works: FakeClock keeps a schedule of events (bytes the unit
// sends at a given moment, a hang-up). A wait runs the earliest event due
// by its deadline and returns at that event's time, or, with none due,
// moves the time to the deadline; a wait with neither an event nor a
// deadline could never end, so it throws and fails the test. FakePort
// collects what the program writes; a unit script (OnLine) sees each line
// the program completes and may answer at once or later through the clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace fakes {

using trelkin::SteadyTime;
using std::chrono::milliseconds;

class FakeClock final : public trelkin::Clock {
 public:
  // Starts at an arbitrary fixed moment, far from the epoch of any clock.
  FakeClock() : now_(SteadyTime(std::chrono::hours(1000))) {}

  SteadyTime Now() const override { return now_; }

  void WaitUntil(std::optional<SteadyTime> deadline, bool keys) override {
    (void)keys;
    ++waits_;
    if (!events_.empty() && (!deadline || events_.begin()->first <= *deadline)) {
      auto first = events_.begin();
      if (first->first > now_) now_ = first->first;
      std::function<void()> action = std::move(first->second);
      events_.erase(first);
      action();
      return;
    }
    if (!deadline) throw std::logic_error("a wait without a deadline, and nothing will ever happen");
    if (*deadline > now_) now_ = *deadline;
  }

  void Wake() override {}

  // Runs action when the time reaches at (at once in the next wait if the
  // time has passed it).
  void At(SteadyTime at, std::function<void()> action) { events_.emplace(at, std::move(action)); }
  void After(milliseconds delay, std::function<void()> action) { At(now_ + delay, std::move(action)); }
  void Advance(std::chrono::nanoseconds by) { now_ += by; }

  int waits() const { return waits_; }

 private:
  SteadyTime now_;
  std::multimap<SteadyTime, std::function<void()>> events_;
  int waits_ = 0;
};

class FakePort final : public trelkin::SerialPort {
 public:
  explicit FakePort(FakeClock& clock) : clock_(clock) {}

  // The unit's side. Deliver: the bytes are there now.
  void Deliver(std::string_view bytes) { incoming_.insert(incoming_.end(), bytes.begin(), bytes.end()); }
  void DeliverAfter(milliseconds delay, std::string bytes) {
    clock_.After(delay, [this, bytes] { Deliver(bytes); });
  }
  // The line hangs up: nothing arrives after what is queued.
  void HangUp() { ended_ = true; }
  // Each line the program completes (CR LF at its end, without them).
  void OnLine(std::function<void(const std::string&)> unit) { unit_ = std::move(unit); }
  // From now on every write gives result (a device that takes nothing).
  void FailWrites(trelkin::WriteResult result) { writeResult_ = result; }

  // Everything the program wrote since the last call.
  std::string TakeWritten() { return std::exchange(written_, std::string()); }
  std::size_t Unread() const { return incoming_.size(); }
  bool closed() const { return closed_; }

  trelkin::WriteResult Write(std::string_view bytes) override {
    if (writeResult_ != trelkin::WriteResult::Ok) return writeResult_;
    for (const char c : bytes) {
      written_.push_back(c);
      line_.push_back(c);
      if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) {
        const std::string complete = line_.substr(0, line_.size() - 2);
        line_.clear();
        if (unit_) unit_(complete);
      }
    }
    return trelkin::WriteResult::Ok;
  }
  bool Ready() const override { return !incoming_.empty(); }
  uint8_t Peek() const override { return incoming_.empty() ? 0 : static_cast<uint8_t>(incoming_.front()); }
  uint8_t Get() override {
    if (incoming_.empty()) return 0;
    const auto c = static_cast<uint8_t>(incoming_.front());
    incoming_.pop_front();
    return c;
  }
  std::size_t PeekBytes(uint8_t* out, std::size_t most) const override {
    const std::size_t count = std::min(most, incoming_.size());
    std::copy_n(incoming_.begin(), count, out);
    return count;
  }
  void Skip(std::size_t count) override {
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(std::min(count, incoming_.size())));
  }
  // The bytes are there without a reader, so a wait for them is a wait on
  // the clock, which delivers what is scheduled; counted, so that a test
  // can tell that the program waited through the port.
  void WaitForBytes(trelkin::Clock& clock, std::optional<SteadyTime> deadline) override {
    ++waits_;
    clock.WaitUntil(deadline, false);
  }
  int waits() const { return waits_; }
  bool ReceptionEnded() const override { return ended_; }
  void Close() override { closed_ = true; }

 private:
  FakeClock& clock_;
  std::deque<char> incoming_;
  std::string written_;
  std::string line_;
  std::function<void(const std::string&)> unit_;
  trelkin::WriteResult writeResult_ = trelkin::WriteResult::Ok;
  bool ended_ = false;
  bool closed_ = false;
  int waits_ = 0;
};

}  // namespace fakes
