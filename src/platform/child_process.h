// Starting another program and talking to it.
//
// How this works: StartChild runs a program by its path with a list of
// arguments (never through a shell, so no argument is ever interpreted) and
// extra environment variables, in its own process group, with pipes for its
// standard input, output and errors. Two more pipes are handed down on
// request, named in the child's environment as the front-end contract of
// trelkin and trelkin-gpx asks:
//  - the events pipe (TRELKIN_EVENTS=fd:N or handle:N), which the child
//    writes and the parent reads;
//  - the lifeline (TRELKIN_LIFELINE=fd:N or handle:N), whose read end the
//    child watches and whose write end only the parent holds, so that the
//    child sees its end when the parent dies however it dies.
// Only these descriptors reach the child: every other one of the parent,
// and the other children's pipes, stay out of it.
//
// A child whose console must outlive this program writes its standard
// output and errors into one unnamed file instead (consoleFile): a pipe
// whose reader has gone fails every write, and trelkin, which breaks off
// cleanly when its lifeline ends, ends at once without its clean-up when a
// console write fails. The file has no name in any folder; it goes with
// the last process that holds it, and ConsoleTail reads its end.
//
// Reads block until bytes arrive or the child closes its end; a thread per
// stream reads, nothing polls. Break asks the child to stop the way a user
// break does, with its whole clean-up (POSIX: SIGTERM to its process group;
// Windows: one byte on the lifeline, as a Windows child has no console to
// signal). Kill ends it at once, as a last resort. WaitUntil blocks until
// the child has ended or the deadline passed. Destroying a running child
// kills it and waits for it, so no child outlives its owner unnoticed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace trelkin {

struct ChildStart {
  std::string program;                 // the executable's path
  std::vector<std::string> arguments;  // after the program's own name
  // Set in the child's environment, replacing an inherited value of the
  // same name; the rest of the environment is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string folder;  // working folder; empty: the parent's
  bool events = false;
  bool lifeline = false;
  bool consoleFile = false;  // standard output and errors into one unnamed file
};

enum class ChildStream { Output, Errors, Events };

struct ChildExit {
  bool normal = false;  // ended through exit with code
  int code = -1;        // exit code; for an abnormal end the signal or status
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  // Writes all bytes to the child's standard input; false when the child
  // no longer reads it.
  virtual bool WriteInput(std::string_view bytes) = 0;
  // Ends the child's standard input (it reads its end of file).
  virtual void CloseInput() = 0;
  // Blocks until bytes of the stream are there: the count read, 0 at the
  // stream's end, -1 on failure. One reader per stream at a time. With a
  // console file, output and errors are at their end at once.
  virtual long long Read(ChildStream stream, char* data, std::size_t size) = 0;
  // With a console file: its last bytes, at most most of them (complete
  // once the child has ended); otherwise empty.
  virtual std::string ConsoleTail(std::size_t most) = 0;

  virtual void Break() = 0;
  virtual void Kill() = 0;
  // True once the child has ended (then exit says how), false when the
  // deadline passed first; no deadline waits as long as it takes.
  virtual bool WaitUntil(std::optional<SteadyTime> deadline, ChildExit& exit) = 0;
};

// The started child, or null with error set to the reason.
std::unique_ptr<ChildProcess> StartChild(const ChildStart& start, std::string& error);

// The name of a program in this program's folder: dir + name + the
// platform's extension for programs.
std::string ProgramBeside(const std::string& dir, const std::string& name);

}  // namespace trelkin
