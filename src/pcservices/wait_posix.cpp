#include "pcservices/wait.h"
// Placeholder bodies; the real waits are being written.
#include <thread>
namespace trelkin {
void WaitInit() {}
void WaitForEvent(std::optional<std::chrono::steady_clock::time_point> deadline, bool) {
  if (deadline) std::this_thread::sleep_until(*deadline);
}
void WakeWaiters() {}
}  // namespace trelkin
