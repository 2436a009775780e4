#include "platform/user_break.h"

#include <atomic>

#include "base/exithooks.h"
#include "platform/clock.h"
#include "platform/user_break_guard.h"

namespace trelkin {

namespace {

std::atomic<bool> gUserBreak{false};
std::atomic<bool> gInstalled{false};
// The Disable settings as they were when the guard was installed; the
// handlers read only these copies.
std::atomic<bool> gDisableBreak{false};
std::atomic<bool> gDisableCtrlC{false};

void SetUserBreak() {
  gUserBreak.store(true);
  RealClock().Wake();
}

[[noreturn]] void ConsoleBreak() { Terminate(ExitCode::ConsoleBreak); }

// From here on every console signal is the console break again.
void GuardRemove() { gInstalled.store(false); }

}  // namespace

void TakeConsoleInterrupt(ConsoleInterrupt interrupt) {
  if (!gInstalled.load()) ConsoleBreak();
  switch (interrupt) {
    case ConsoleInterrupt::CtrlC:
      if (!gDisableCtrlC.load()) ConsoleBreak();
      SetUserBreak();
      return;
    case ConsoleInterrupt::HangUp:
      SetUserBreak();
      return;
    case ConsoleInterrupt::BreakKey:
      if (!gDisableBreak.load()) ConsoleBreak();
      return;
  }
  ConsoleBreak();
}

void InstallBreakGuard(const BreakGuard& guard) {
  // Once per run: a later call changes nothing, and the guard is removed
  // only once, at the end.
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  gDisableBreak.store(guard.disableBreak);
  gDisableCtrlC.store(guard.disableCtrlC);
  // Registered after the serial port's clean-up, so it runs before it.
  RegisterExitHook(GuardRemove);
  gInstalled.store(true);
}

bool BreakGuardInstalled() { return gInstalled.load(); }

bool UserBreak() { return gUserBreak.load(); }

}  // namespace trelkin
