#include "base/exithooks.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/events.h"

namespace trelkin {

namespace {

std::mutex gHookMutex;
std::vector<ExitHook> gHooks;
std::mutex gRunMutex;
std::atomic<std::thread::id> gHookRunner{};
std::atomic<bool> gHooksRun{false};
std::atomic<bool> gTerminating{false};
std::atomic<std::thread::id> gTerminatingThread{};

}  // namespace

void RegisterExitHook(ExitHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHooks.push_back(hook);
}

void RunExitHooks() {
  // A hook that ends the program again comes back here: the run in progress
  // goes on with the remaining hooks.
  if (gHookRunner.load() == std::this_thread::get_id()) return;
  // Another thread arriving while the hooks run waits until they are done,
  // so nobody ends the process with a clean-up half finished.
  std::lock_guard<std::mutex> run(gRunMutex);
  if (gHooksRun.exchange(true)) return;
  gHookRunner.store(std::this_thread::get_id());
  std::vector<ExitHook> hooks;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hooks = gHooks;
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  gHookRunner.store(std::thread::id{});
}

void Terminate(int code) {
  if (gTerminating.exchange(true)) {
    // Ending again from inside the ending (a clean-up failed): end now.
    if (gTerminatingThread.load() == std::this_thread::get_id()) {
      std::_Exit(code);
    }
    // Another thread is already ending the program; it will take us along.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  gTerminatingThread.store(std::this_thread::get_id());
  RunExitHooks();
  std::fflush(stdout);
  // A front end's last line, once everything is cleaned up.
  EndRunEvents(code);
  std::_Exit(code);
}

}  // namespace trelkin
