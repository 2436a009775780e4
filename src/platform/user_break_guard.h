// The break guard's decision, shared by the platforms' signal and console
// event handlers: each turns what it receives into a ConsoleInterrupt.
#pragma once

namespace trelkin {

enum class ConsoleInterrupt {
  CtrlC,     // SIGINT; CTRL_C_EVENT
  BreakKey,  // SIGQUIT (Ctrl-\); CTRL_BREAK_EVENT
  HangUp,    // SIGTERM, SIGHUP; closing the console, logging off, shutting down
};

// Without the guard, and for what the guard does not take, the console
// break: exit clean-ups, then exit code 255 (does not return). With it: the
// user break for HangUp always and for CtrlC when Ctrl-C is disabled;
// BreakKey is ignored when Break is disabled.
void TakeConsoleInterrupt(ConsoleInterrupt interrupt);

}  // namespace trelkin
