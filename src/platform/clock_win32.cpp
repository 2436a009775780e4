// The real clock on Windows: std::chrono::steady_clock (the performance
// counter) for time, GetLocalTime for the time of day and the date, and
// one auto-reset event for wakes. A wait blocks in
// WaitForMultipleObjects on that event (and on the console when keys
// count) until the deadline, rounded up to whole milliseconds so that it
// never returns just short of it.
#include <windows.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <string>

#include "platform/clock.h"
#include "platform/keys_wait_win32.h"

namespace trelkin {

namespace {

class Win32Clock final : public Clock {
 public:
  Win32Clock() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  SteadyTime Now() const override { return std::chrono::steady_clock::now(); }

  void WaitUntil(std::optional<SteadyTime> deadline, bool keys) override {
    HANDLE handles[2];
    DWORD count = 0;
    if (wake_ != nullptr) handles[count++] = wake_;
    if (keys) {
      if (HANDLE key = KeyWaitHandle()) handles[count++] = key;
    }
    if (count == 0 && !deadline) return;  // nothing could ever wake us
    while (true) {
      const DWORD ms = deadline ? RemainingMs(*deadline) : INFINITE;
      const DWORD r = count > 0 ? WaitForMultipleObjects(count, handles, FALSE, ms) : (Sleep(ms), WAIT_TIMEOUT);
      if (r != WAIT_TIMEOUT) return;  // a wake, a key, or a failed wait
      if (!deadline || std::chrono::steady_clock::now() >= *deadline) return;
    }
  }

  void Wake() override {
    if (wake_ != nullptr) SetEvent(wake_);
  }

 private:
  static DWORD RemainingMs(SteadyTime deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= SteadyTime::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
  }

  HANDLE wake_;  // lives as long as the process
};

}  // namespace

Clock& RealClock() {
  static Win32Clock* clock = new Win32Clock();  // never destroyed: other threads may wake it at exit
  return *clock;
}

uint64_t LocalTicksOfDay() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const double ofDay = local.wHour * 3600.0 + local.wMinute * 60.0 + local.wSecond + local.wMilliseconds / 1000.0;
  const double ticks = std::floor(ofDay * kTicksPerSecond);
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : static_cast<uint64_t>(ticks);
}

std::string DateText() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return DateTextFor(local.wYear, local.wMonth, local.wDay, local.wDayOfWeek);
}

}  // namespace trelkin
