// Opening the event stream that a front end asked for.
//
// How this works: TRELKIN_EVENTS names the stream's channel
// (front_end_channel.h): "fd:N", a descriptor inherited open for writing
// (POSIX); "handle:N", an inherited handle (Windows); "file:PATH", a file,
// made when missing and always written at its end, so that several runs
// may share one. The sink hands each line to the system in one write
// (waiting while a pipe is full, never dropping part of a line) and keeps
// its descriptor from any program this one might start. A reader that takes
// nothing for the patience given (a front end that stopped reading) makes
// the write fail, so that the stream is given up and the run goes on (on
// POSIX systems; a Windows pipe write waits for its reader).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/events.h"

namespace trelkin {

struct EventSinkRequest {
  std::unique_ptr<EventSink> sink;  // null when none was asked for or it cannot be used
  std::string problem;              // why a value cannot be used, for one warning line
};

// From TRELKIN_EVENTS.
EventSinkRequest OpenRequestedEventSink();
// From a value of that form.
inline constexpr std::chrono::milliseconds kEventReaderPatience{10000};
EventSinkRequest OpenEventSink(std::string_view value, std::chrono::milliseconds patience = kEventReaderPatience);

}  // namespace trelkin
