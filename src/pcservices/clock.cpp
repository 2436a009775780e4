#include "pcservices/clock.h"
// Placeholder bodies; the real clock is being written.
namespace trelkin {
uint32_t Ticks() { return 0; }
double ElapsedSeconds(uint32_t, uint32_t) { return 0; }
std::string DateText() { return ""; }
std::string DateTextFor(int, int, int, int) { return ""; }
uint64_t TickCount64() { return 0; }
std::chrono::steady_clock::time_point TickDeadline(uint64_t) { return std::chrono::steady_clock::now(); }
uint64_t TicksAbove(double) { return 1; }
}  // namespace trelkin
