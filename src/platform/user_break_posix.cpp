#include "platform/user_break.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/user_break_guard.h"

namespace trelkin {

namespace {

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

void HandleSignal(int sig) {
  // The watched set holds these four only.
  TakeConsoleInterrupt(sig == SIGINT    ? ConsoleInterrupt::CtrlC
                       : sig == SIGQUIT ? ConsoleInterrupt::BreakKey
                                        : ConsoleInterrupt::HangUp);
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

}  // namespace

void SignalsInit() { std::call_once(gSignalsOnce, StartWatcher); }

}  // namespace trelkin
