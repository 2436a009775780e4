/*
 * Ends the program on failures it can't recover from. The failure line is built in a stack buffer
 * and noted, the exit hooks run, the line goes out by raw write, and Terminate ends the process
 * with the failure number. A failed allocation enters the same path through the handler that
 * RunTimeFailureInit installs.
 */
#include "base/runtimefailure.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/console.h"
#include "base/events.h"
#include "base/exithooks.h"

namespace trelkin {

namespace {

void OutOfMemory() { RunTimeFailure(kOutOfMemory, FailurePlace::Memory, 1); }

void WriteAll(int fd, const char* text, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void RunTimeFailure(int number, FailurePlace routine, uint16_t step) {
  char line[64];
  // Failure 203 in Memory at step 1 gives FATAL "203-00FF:0001", 22 characters with the newline.
  int n = std::snprintf(line, sizeof line, "FATAL \"%03d-%04X:%04X\"\n", number % 1000,
                        static_cast<unsigned>(routine), static_cast<unsigned>(step));
  // The note gets the line without its newline.
  NoteRunEnd(std::string_view(line, static_cast<std::size_t>(n) - 1));
  RunExitHooks();
  // Text still buffered goes out first, so the failure line comes after it.
  std::fflush(stdout);
  // Straight to the terminal: standard output's descriptor if it still takes
  // the line, else standard error.
  if (write(STDOUT_FILENO, line, static_cast<std::size_t>(n)) != n)
    WriteAll(STDERR_FILENO, line, static_cast<std::size_t>(n));
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  Terminate(number);
}

void RunTimeFailureAfterCleanup(int number, FailurePlace routine, uint16_t step) {
  RunReportCleanup();
  RunTimeFailure(number, routine, step);
}

void RunTimeFailureInit() {
  std::set_new_handler(OutOfMemory);
}

}  // namespace trelkin
