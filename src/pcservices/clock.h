// The program's clock: a tick count of 18.20648193 ticks a second since local
// midnight, wrapping at 0x1800B0, derived from a monotonic clock anchored to
// local time at start (clock adjustments neither fire nor stall a time-out);
// elapsed seconds between two counts across one midnight; the date text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace trelkin {

inline constexpr double kTicksPerSecond = 18.20648193;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

uint32_t Ticks();
double ElapsedSeconds(uint32_t start, uint32_t now);
std::string DateText();
// weekday 0 = Sunday.
std::string DateTextFor(int year, int month, int day, int weekday);

// Unwrapped tick count since the anchor (never wraps), and the monotonic
// time at which that count is reached, for blocking waits on a tick deadline.
uint64_t TickCount64();
std::chrono::steady_clock::time_point TickDeadline(uint64_t tick);
// Smallest whole number of ticks whose duration is strictly above seconds.
uint64_t TicksAbove(double seconds);

}  // namespace trelkin
