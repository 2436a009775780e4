/*
 * Check and clearing of the launch code happen under one lock, so two simultaneous requests cannot
 * both use it.
 */
#include "ui/ui_context.h"

#include "platform/clock.h"
#include "ui/access.h"

namespace trelkin {

void LaunchCode::Set(std::string code, std::chrono::steady_clock::time_point until) {
  std::lock_guard<std::mutex> lock(mutex_);
  code_ = std::move(code);
  until_ = until;
}

bool LaunchCode::Use(const std::string& given) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A wrong guess leaves the code usable; an empty code_ matches nothing, not even an empty given.
  if (code_.empty() || std::chrono::steady_clock::now() > until_ || !SameSecret(given, code_)) return false;
  code_.clear();
  return true;
}

void UiContext::RequestQuit() {
  // Set before the wake, so that a woken thread finds it true.
  quit.store(true);
  RealClock().Wake();
}

}  // namespace trelkin
