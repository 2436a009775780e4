// The run's machine-readable event stream, for front ends.
//
// How this works: a front end that runs the program asks for the stream
// (TRELKIN_EVENTS); the run opens its sink through the platform
// (platform/event_sink.h) and owns the RunEvents made around it. Nothing
// else is made when the stream is not asked for, and no output changes.
// The operations reach the stream through the session, which holds null
// without one, so that a transfer without events pays one test per
// sentence. The console's warning and error lines and the end of the
// program reach it through SetRunEvents, as Report's clean-up is plugged in
// (base/console.h), so this module depends on nothing above it.
//
// Every line is one JSON object (base/json.h) handed to the sink whole, so
// lines from several threads never mix. The "end" line is the last: the end
// of the program (Terminate) writes it once, after the clean-ups, with the
// exit code and the message that the console showed (NoteRunEnd); any
// line after it is dropped. A sink that fails once is given up: the run goes
// on without events, since a front end that went away must not stop a
// transfer. The end waits at most a second for a line being written (a
// reader that stopped reading a full pipe), so the program always ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace trelkin {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Hands one complete line to the system in one write (more only when the
  // system takes part of it); false when it could not be written.
  virtual bool Write(std::string_view line) = 0;
};

class RunEvents {
 public:
  explicit RunEvents(std::unique_ptr<EventSink> sink) : sink_(std::move(sink)) {}
  RunEvents(const RunEvents&) = delete;
  RunEvents& operator=(const RunEvents&) = delete;

  // One line, ending in "\n".
  void Emit(std::string_view line);
  // {"event":event,"text":text}
  void EmitText(std::string_view event, std::string_view text);
  // The message of the end in progress; the first one counts.
  void NoteEnd(std::string_view message);
  // {"event":"end","code":code,"message":...}, once; nothing after it.
  void End(int code);

 private:
  std::timed_mutex mutex_;
  std::unique_ptr<EventSink> sink_;
  std::string endMessage_;
  bool endNoted_ = false;
  bool ended_ = false;
};

// The run registers its stream here (null: none) for the console's lines
// and the end of the program; process-wide like the console itself.
void SetRunEvents(RunEvents* events);
// To the registered stream, if there is one.
void EmitRunEventText(std::string_view event, std::string_view text);
void NoteRunEnd(std::string_view message);
void EndRunEvents(int code);

// A console text as the console shows it: "\r\n" as "\n".
std::string ShownText(std::string_view text);

}  // namespace trelkin
