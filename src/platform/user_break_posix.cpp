#include "platform/user_break.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/exithooks.h"
#include "platform/clock.h"

namespace trelkin {

namespace {

std::atomic<bool> gUserBreak{false};
std::atomic<bool> gInstalled{false};
// The Disable settings as they were when the guard was installed; the
// watcher thread reads only these copies.
std::atomic<bool> gDisableBreak{false};
std::atomic<bool> gDisableCtrlC{false};
std::once_flag gSignalsOnce;

sigset_t ConsoleSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

void SetUserBreak() {
  gUserBreak.store(true);
  RealClock().Wake();
}

[[noreturn]] void ConsoleBreak() { Terminate(ExitCode::ConsoleBreak); }

void HandleSignal(int sig) {
  if (!gInstalled.load()) ConsoleBreak();
  switch (sig) {
    case SIGINT:
      if (!gDisableCtrlC.load()) ConsoleBreak();
      SetUserBreak();
      return;
    case SIGTERM:
    case SIGHUP:
      SetUserBreak();
      return;
    case SIGQUIT:
      if (!gDisableBreak.load()) ConsoleBreak();
      return;
    default:
      ConsoleBreak();
  }
}

// Takes the console signals one by one for the life of the process. The
// signals are blocked in every other thread, so they wait for sigwait here
// and never interrupt the program anywhere else.
void Watcher(sigset_t set) {
  while (true) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    HandleSignal(sig);
  }
}

void StartWatcher() {
  // A console or file that went away is a failed write, reported as such,
  // not a signal that ends the program silently.
  signal(SIGPIPE, SIG_IGN);
  RealClock();  // its wake pipe exists before the first signal
  const sigset_t set = ConsoleSignals();
  // Blocked in the calling thread first, so every thread started later
  // (the watcher included) inherits the mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(Watcher, set).detach();
}

// From here on every console signal is the console break again.
void GuardRemove() { gInstalled.store(false); }

}  // namespace

void SignalsInit() { std::call_once(gSignalsOnce, StartWatcher); }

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
