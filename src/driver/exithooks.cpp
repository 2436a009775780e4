#include "driver/exithooks.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace trelkin {

namespace {

std::mutex gHookMutex;
std::vector<ExitHook> gHooks;
std::atomic<bool> gHooksRun{false};
std::atomic<bool> gTerminating{false};
std::atomic<std::thread::id> gTerminatingThread{};

}  // namespace

void RegisterExitHook(ExitHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHooks.push_back(hook);
}

void RunExitHooks() {
  if (gHooksRun.exchange(true)) return;
  std::vector<ExitHook> hooks;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hooks = gHooks;
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

void Terminate(int code) {
  if (gTerminating.exchange(true)) {
    // Ending again from inside the ending (a clean-up failed): end now.
    if (gTerminatingThread.load() == std::this_thread::get_id()) {
      std::_Exit(code);
    }
    // Another thread is already ending the program; it will take us along.
    for (;;) pause();
  }
  gTerminatingThread.store(std::this_thread::get_id());
  RunExitHooks();
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace trelkin
