// Everything one run of trelkin-ui owns, handed to the server's routes.
//
// How this works: the program's main builds one UiContext for the run and
// passes it down; nothing of a run lives in a global. The secret grants a
// browser its session; the launch code is a second, single-use secret that
// only the address given to the browser carries (see LaunchCodes), so the
// secret itself never stands on a command line that other users of the
// machine could read.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "ui/event_hub.h"
#include "ui/file_store.h"
#include "ui/jobs.h"
#include "ui/library.h"
#include "ui/settings_store.h"

namespace trelkin {

// A code that opens a session once, within a few minutes of its making.
class LaunchCode {
 public:
  void Set(std::string code, std::chrono::steady_clock::time_point until);
  // True (once) when given is the code and it has not expired.
  bool Use(const std::string& given);

 private:
  std::mutex mutex_;
  std::string code_;
  std::chrono::steady_clock::time_point until_{};
};

struct UiContext {
  std::string version;
  std::string secret;  // 64 hexadecimal digits
  LaunchCode launch;
  Programs programs;
  FileStore& files;
  SettingsStore& settings;
  Library& library;
  EventHub& hub;
  Jobs& jobs;
  // Set by the page's Quit; the main thread waits for it.
  std::atomic<bool> quit{false};
  void RequestQuit();
};

}  // namespace trelkin
