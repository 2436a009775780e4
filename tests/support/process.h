// Running a real program as a subprocess: arguments, environment, working
// folder, bytes for standard input (or a pipe the test writes to later),
// captured standard output and error, exit code or signal, with a time
// limit after which the child is killed and the result says so.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int exitCode = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;         // terminating signal, 0 if none
  bool timedOut = false;  // killed after the time limit
  std::string out;        // standard output
  std::string err;        // standard error
};

struct RunOptions {
  std::vector<std::string> args;             // without argv[0]
  std::string cwd;                           // empty = current folder
  std::map<std::string, std::string> env;    // added to / overriding the environment (whose
                                             // XDG configuration folders point nowhere)
  std::vector<std::string> unsetEnv;         // removed from the environment
  std::optional<std::string> input;          // standard input bytes, then end of input
  std::chrono::milliseconds timeout{20000};
};

RunResult RunProgram(const std::string& program, const RunOptions& options);

// A child that keeps running while the test talks to it.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Starts program; standard input is a pipe the test writes with Write().
  bool Start(const std::string& program, const RunOptions& options);
  bool Write(const std::string& bytes);
  void CloseInput();
  void Signal(int sig);
  // Whether sig has been sent to the child and not yet taken by it (read
  // from /proc); a child that ignores sig never has it pending.
  bool SignalPending(int sig) const;
  // Whether every thread of the child is asleep (blocked in a wait), read
  // from /proc; false once it has ended.
  bool Asleep() const;
  // Waits for the end (killing after the limit), collects the output.
  RunResult Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
  // Output captured so far (non-blocking read of what is available).
  std::string OutputSoFar();
  int pid() const { return pid_; }

 private:
  void Pump(int timeoutMs);
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuf_, errBuf_;
  bool waited_ = false;
  RunResult result_;
};

// A temporary folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Whether a name in the folder begins with "." (a temporary output file).
  bool HasDotFile() const;

 private:
  std::string path_;
};

// Reads a whole file; empty when missing.
std::string ReadFile(const std::string& path);

}  // namespace testing_support
