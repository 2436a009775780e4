// Running a child program to its end: trelkin-gpx for the library, an
// export or an import.
//
// How this works: RunToEnd starts the child (platform/child_process.h),
// hands each line of its standard output to the caller as it comes, keeps
// the end of its standard errors and its event lines (each read on a
// thread of its own, so no pipe fills up and stalls the child), and kills
// it when it outlives its time limit, which a watchdog thread waits for
// without waking before. A child that cannot start, crashes or is killed
// is a result like any other: the server goes on.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace trelkin {

struct ChildResult {
  bool started = false;
  std::string startError;
  bool timedOut = false;
  ChildExit exit;
  std::string errors;               // the last 16 KiB of standard errors
  std::vector<std::string> events;  // the event lines (start.events set)
};

// Reads a stream of a child to its end, handing each piece on as it comes.
void ReadToEnd(ChildProcess& child, ChildStream stream, const std::function<void(std::string_view)>& take);

void RunToEnd(const ChildStart& start, const std::function<void(std::string_view line)>& onLine,
              std::chrono::milliseconds limit, ChildResult& result);

// The last line of a child's output or errors that says something, for a
// message when the child reported nothing else.
std::string LastLine(std::string text);

// Splits a byte stream into lines (LF, a CR before it dropped).
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxLine = 1024 * 1024) : maxLine_(maxLine) {}
  // Calls onLine for each complete line in bytes; a line longer than the
  // bound is handed on cut.
  void Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine);
  void Finish(const std::function<void(std::string_view)>& onLine);

 private:
  std::string pending_;
  std::size_t maxLine_;
  bool skipping_ = false;
};

}  // namespace trelkin
