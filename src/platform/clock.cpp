#include "platform/clock.h"

#include <cmath>
#include <limits>

namespace trelkin {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

// The tick rate as an exact fraction: 1,820,648,193 ticks per 10^8 seconds,
// so counts and deadlines are computed in integers and agree exactly.
constexpr uint64_t kRateNumerator = 1820648193;
constexpr uint64_t kRateDenominatorSeconds = 100000000;                        // 10^8
constexpr uint64_t kNanosecondsPerSecond = 1000000000;                         // 10^9
constexpr uint64_t kTickNanosNumerator = kRateDenominatorSeconds * kNanosecondsPerSecond;  // 10^17

// Whole ticks in a non-negative span of nanoseconds, rounded down.
uint64_t TicksIn(uint64_t nanos) {
  const uint64_t seconds = nanos / kNanosecondsPerSecond;
  const uint64_t rest = nanos % kNanosecondsPerSecond;
  const uint64_t a = seconds * kRateNumerator;  // in units of 10^-8 ticks
  const uint64_t whole = a / kRateDenominatorSeconds;
  const uint64_t carry = a % kRateDenominatorSeconds;
  return whole + (carry * kNanosecondsPerSecond + rest * kRateNumerator) / kTickNanosNumerator;
}

// Smallest span of nanoseconds that holds count whole ticks.
uint64_t NanosFor(uint64_t count) {
  constexpr uint64_t q = kTickNanosNumerator / kRateNumerator;
  constexpr uint64_t r = kTickNanosNumerator % kRateNumerator;
  return count * q + (count * r + kRateNumerator - 1) / kRateNumerator;
}

}  // namespace

TickClock::TickClock(const Clock& clock)
    : clock_(clock), anchorTime_(clock.Now()), anchorTicks_(LocalTicksOfDay()) {}

TickClock::TickClock(const Clock& clock, uint64_t ticksAtAnchor)
    : clock_(clock), anchorTime_(clock.Now()), anchorTicks_(ticksAtAnchor) {}

uint64_t TickClock::Count() const {
  const auto elapsed = std::chrono::duration_cast<Nanoseconds>(clock_.Now() - anchorTime_);
  const uint64_t nanos = elapsed.count() < 0 ? 0 : static_cast<uint64_t>(elapsed.count());
  return anchorTicks_ + TicksIn(nanos);
}

uint32_t TickClock::Ticks() const { return static_cast<uint32_t>(Count() % kTicksPerDay); }

SteadyTime TickClock::Deadline(uint64_t tick) const {
  if (tick <= anchorTicks_) return anchorTime_;
  const uint64_t count = tick - anchorTicks_;
  // Beyond ten years the deadline is as good as never (and the integer
  // arithmetic of NanosFor stays inside 64 bits).
  constexpr uint64_t kTenYears = uint64_t{3660} * kTicksPerDay;
  if (count > kTenYears) return SteadyTime::max();
  return anchorTime_ + std::chrono::ceil<std::chrono::steady_clock::duration>(Nanoseconds(NanosFor(count)));
}

uint64_t TicksAbove(double seconds) {
  if (!(seconds >= 0.0)) return 0;  // negative: no tick needed (NaN likewise)
  constexpr double kLimit = 1e15;
  const double estimate = std::floor(seconds * kTicksPerSecond) + 1.0;
  if (!(estimate < kLimit)) return static_cast<uint64_t>(kLimit);
  uint64_t n = static_cast<uint64_t>(estimate);
  // Settle on the exact boundary as ElapsedSeconds computes it.
  while (static_cast<double>(n) / kTicksPerSecond <= seconds) ++n;
  while (n > 0 && static_cast<double>(n - 1) / kTicksPerSecond > seconds) --n;
  return n;
}

double ElapsedSeconds(uint32_t start, uint32_t now) {
  // Signed comparison: a start above now means midnight has passed.
  uint32_t difference;
  if (static_cast<int32_t>(start) > static_cast<int32_t>(now)) {
    difference = kTicksPerDay - start + now;
  } else {
    difference = now - start;
  }
  return static_cast<double>(difference) / kTicksPerSecond;
}

std::string DateTextFor(int year, int month, int day, int weekday) {
  static const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const auto twoDigits = [](int value) {
    return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value);
  };
  const std::string name = weekday >= 0 && weekday < 7 ? kDayNames[weekday] : "???";
  return name + ", " + twoDigits(day) + "." + twoDigits(month) + "." + std::to_string(year);
}

}  // namespace trelkin
