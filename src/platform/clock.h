// The monotonic clock and the one way the program waits.
//
// How this works: everything that waits (for a byte from the unit, a key,
// a user break, a deadline) calls Clock::WaitUntil, which sleeps until the
// deadline or until Wake is called (the serial reader, the signal watcher),
// then the caller looks again. Spurious returns are allowed; nothing spins.
// The real clock sleeps in the kernel; a test clock jumps to the deadline.
//
// Time-outs are counted in ticks of 18.20648193 a second since local
// midnight, wrapping at 0x1800B0 a day, as the settings' time-outs were
// always measured: TickClock turns the monotonic clock into that count
// with exact integer arithmetic, so deadlines and counts agree exactly.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace trelkin {

using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime Now() const = 0;
  // Returns at the deadline (none: only on a wake), on a Wake, or (with
  // keys) when a console key may be waiting.
  virtual void WaitUntil(std::optional<SteadyTime> deadline, bool keys) = 0;
  // Ends a wait; safe from any thread and from a signal handler.
  virtual void Wake() = 0;
};

// The process's real clock; its Wake is a self-pipe, so the signal watcher
// and the serial reader reach every waiter.
Clock& RealClock();

inline constexpr double kTicksPerSecond = 18.20648193;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

// The local time of day as a tick count (0 .. kTicksPerDay - 1).
uint64_t LocalTicksOfDay();

// The tick count of a clock, anchored to the local time of day when made.
class TickClock {
 public:
  explicit TickClock(const Clock& clock);
  // Anchored at a given tick count of the day (tests).
  TickClock(const Clock& clock, uint64_t ticksAtAnchor);

  // Ticks since midnight, wrapping at kTicksPerDay.
  uint32_t Ticks() const;
  // Unwrapped count since the anchor's midnight.
  uint64_t Count() const;
  // The monotonic time at which the count reaches tick.
  SteadyTime Deadline(uint64_t tick) const;

 private:
  const Clock& clock_;
  SteadyTime anchorTime_;
  uint64_t anchorTicks_;
};

// Seconds between two tick counts, across at most one midnight.
double ElapsedSeconds(uint32_t start, uint32_t now);
// Smallest whole number of ticks whose duration is strictly above seconds.
uint64_t TicksAbove(double seconds);

// "Tue, 22.12.2026" for today's local date; weekday 0 = Sunday.
std::string DateText();
std::string DateTextFor(int year, int month, int day, int weekday);

}  // namespace trelkin
