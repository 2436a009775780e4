// Exit clean-ups and the one way out of the program.
//
// Services that change the machine (serial port, terminal modes, signal
// guard) register a clean-up here. Every end of the program goes through
// Terminate, which runs the clean-ups once, last registered first, flushes
// standard output and ends the process. Terminate may be called from any
// thread; the first caller wins and later callers block until the process
// is gone.
#pragma once

#include "base/exit_codes.h"

namespace trelkin {

using ExitHook = void (*)();

void RegisterExitHook(ExitHook hook);

// Runs the registered clean-ups (once; later calls do nothing).
void RunExitHooks();

[[noreturn]] void Terminate(int code);
[[noreturn]] inline void Terminate(ExitCode code) { Terminate(static_cast<int>(code)); }

}  // namespace trelkin
