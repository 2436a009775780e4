// Console control events and the user break on Windows.
//
// How this works: SignalsInit registers one console control handler; the
// system calls it on a thread of its own, as the POSIX watcher thread takes
// the signals, and it hands each event to the break guard
// (user_break_guard.h): Ctrl-C as Ctrl-C, Ctrl-Break as the break key,
// closing the console window, logging off and shutting down as a hang-up.
// For those three the system ends the process a few seconds after the
// handler returns, so the handler waits for the orderly stop first.
//
// SignalsInit, the first thing the program does, also sets up the C
// runtime and the console for the rest of the run: binary mode for every
// file and standard stream, and the console's output code page UTF-8 (the
// program's console text), the old one put back at exit.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <mutex>

#include "base/exithooks.h"
#include "platform/std_streams.h"
#include "platform/user_break.h"
#include "platform/user_break_guard.h"

namespace trelkin {

namespace {

std::once_flag gSignalsOnce;

// How long the handler holds the process open after a close, logoff or
// shutdown event: a little less than the system's grace period.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI HandleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      TakeConsoleInterrupt(ConsoleInterrupt::CtrlC);
      return TRUE;
    case CTRL_BREAK_EVENT:
      TakeConsoleInterrupt(ConsoleInterrupt::BreakKey);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      TakeConsoleInterrupt(ConsoleInterrupt::HangUp);
      // The orderly stop ends the process while this waits.
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void Init() {
  // Files and the standard streams carry bytes as they are: backup files
  // have CR LF line ends of their own, console lines end with LF, and a
  // Ctrl-Z inside a file is data, not its end.
  SetUpStandardStreams();
  SetConsoleCtrlHandler(HandleControl, TRUE);
  RegisterExitHook(RestoreConsole);
}

}  // namespace

void SignalsInit() { std::call_once(gSignalsOnce, Init); }

}  // namespace trelkin
