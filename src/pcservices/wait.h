// Blocking waits. The program never spins: where a loop would poll the ring,
// the clock, the keyboard or the break flag, it calls WaitForEvent, which
// sleeps in the kernel until something may have changed, then the loop makes
// the decision the polling loop would make. Spurious returns are allowed.
#pragma once

#include <chrono>
#include <optional>

namespace trelkin {

void WaitInit();
// Returns when a received byte, a user break, a vanished device or (with
// keys) a console key may be waiting, or when deadline has passed.
void WaitForEvent(std::optional<std::chrono::steady_clock::time_point> deadline, bool keys);
// Wakes a WaitForEvent; safe from any thread and from a signal handler.
void WakeWaiters();

}  // namespace trelkin
