/*
 * Event lines pass one at a time, under a timed mutex, to a sink that is dropped when a line
 * fails. Ending takes two steps: a message is noted, then a final line carries it and shuts the
 * stream. The free functions reach the stream through an atomic pointer that does not own it, and
 * do nothing while it is null.
 */
#include "base/events.h"

#include <atomic>
#include <chrono>

#include "base/json.h"

namespace trelkin {

namespace {

std::atomic<RunEvents*> gRunEvents{nullptr};

}  // namespace

void RunEvents::Emit(std::string_view line) {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  if (ended_ || !sink_) return;
  if (!sink_->Write(line)) sink_.reset();
}

void RunEvents::EmitText(std::string_view event, std::string_view text) {
  std::string line;
  JsonLine(line).Begin("event", event).Text("text", text).Finish();
  Emit(line);
}

void RunEvents::NoteEnd(std::string_view message) {
  std::unique_lock<std::timed_mutex> lock(mutex_, std::chrono::seconds(1));
  // If the lock is not won within the second, the message is dropped rather than holding up the
  // end.
  if (!lock.owns_lock() || endNoted_) return;
  endNoted_ = true;
  endMessage_ = message;
}

void RunEvents::End(int code) {
  std::unique_lock<std::timed_mutex> lock(mutex_, std::chrono::seconds(1));
  if (!lock.owns_lock() || ended_) return;
  ended_ = true;
  if (!sink_) return;
  std::string line;
  JsonLine(line).Begin("event", "end").Int("code", code).Text("message", endMessage_).Finish();
  sink_->Write(line);
}

void SetRunEvents(RunEvents* events) { gRunEvents.store(events); }

void EmitRunEventText(std::string_view event, std::string_view text) {
  if (RunEvents* events = gRunEvents.load()) events->EmitText(event, text);
}

void NoteRunEnd(std::string_view message) {
  if (RunEvents* events = gRunEvents.load()) events->NoteEnd(message);
}

void EndRunEvents(int code) {
  if (RunEvents* events = gRunEvents.load()) events->End(code);
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' directly before '\n' goes: "a\r\r\nb" becomes "a\r\nb", and a lone '\r' stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown.push_back(text[i]);
  }
  return shown;
}

}  // namespace trelkin
