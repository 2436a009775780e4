// Harness seams for the fuzz targets.
//
// The program ends a run by calling Terminate, which runs the exit clean-ups
// and ends the process. A fuzz target must survive every input, so it links
// fuzzexit.cpp instead: Terminate throws FuzzExit, which unwinds back into
// the target (destructors run, nothing leaks) and ends that input only.
// RunGuarded catches it. Every input starts from the default run state.
#pragma once

#include <string>
#include <string_view>

namespace trelkin {
class LineDatabase;
}  // namespace trelkin

namespace fuzzing {

struct FuzzExit {
  int code;
};

// Calls f; a Terminate inside it ends f with its code. Returns the code, or
// -1 when f returned normally.
template <typename F>
int RunGuarded(F&& f) {
  try {
    f();
  } catch (const FuzzExit& e) {
    return e.code;
  }
  return -1;
}

// Once per process: standard output and input to /dev/null, and a private
// scratch folder as the working directory, removed at a normal exit.
void QuietProcess();
// Writes bytes to a file of that name in the scratch folder; returns its path.
std::string WriteScratch(const std::string& name, std::string_view bytes);
// Console verbosity back to its start state (each input makes its own
// settings, line database and session).
void ResetRunState();
// Sizes and readies a line database as a run does by default.
void ReadyDatabase(trelkin::LineDatabase& db);

}  // namespace fuzzing

// A property of the target that every input must keep; a broken one aborts,
// which the fuzzer reports as a failure with the input that caused it.
#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) fuzzing::CheckFailed(#condition, __FILE__, __LINE__); \
  } while (0)

namespace fuzzing {
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);
}  // namespace fuzzing
