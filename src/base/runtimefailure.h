// Run-time failures: unrecoverable failures that no message covers.
//
// The program ends at once: exit clean-ups run, standard input and output
// are closed, and one line  FATAL "NNN-RRRR:SSSS"  is written straight to
// the terminal (standard output's descriptor, else standard error). NNN is
// the failure number (also the exit code); RRRR names the routine and SSSS
// the step, from the place table below.
#pragma once

#include <cstdint>

namespace trelkin {

inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kOutOfMemory = 203;

// Routine ids of the place table (first hex group).
enum class FailurePlace : uint16_t {
  Console = 0x0001,
  BackupFile = 0x0043,
  RestoreFile = 0x0044,
  Memory = 0x00FF,
};

[[noreturn]] void RunTimeFailure(int number, FailurePlace routine, uint16_t step);

// As RunTimeFailure, but first switches the unit's active modes back and
// abandons the output file (Report's clean-up, without a message), so that a
// failed backup write never leaves the unit in a mode or a partial file behind.
[[noreturn]] void RunTimeFailureAfterCleanup(int number, FailurePlace routine, uint16_t step);

// Installs the out-of-memory handler (failure 203) and ignores SIGPIPE so a
// closed console is a failed write rather than a silent death.
void RunTimeFailureInit();

}  // namespace trelkin
