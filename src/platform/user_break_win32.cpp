// Console control events and the user break on Windows.
//
// How this works: SignalsInit registers one console control handler; the
// system calls it on a thread of its own, as the POSIX watcher thread
// takes the signals. Ctrl-C stands for SIGINT and Ctrl-Break for SIGQUIT
// (the break key); closing the console window, logging off and shutting
// down stand for SIGHUP and SIGTERM. Without the guard each is the console
// break: exit clean-ups, then exit code 255. With the guard Ctrl-C sets the
// user break when Ctrl-C is disabled, Ctrl-Break is ignored when Break is
// disabled, and the other three always set the user break; for those the
// system ends the process a few seconds after the handler returns, so the
// handler waits for the orderly stop to finish first.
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

#include <atomic>
#include <mutex>

#include "base/exithooks.h"
#include "platform/clock.h"
#include "platform/user_break.h"

namespace trelkin {

namespace {

std::atomic<bool> gUserBreak{false};
std::atomic<bool> gInstalled{false};
std::atomic<bool> gDisableBreak{false};
std::atomic<bool> gDisableCtrlC{false};
std::once_flag gSignalsOnce;
UINT gOutputCodePage = 0;

// How long the handler holds the process open after a close, logoff or
// shutdown event: a little less than the system's grace period.
constexpr DWORD kCloseGraceMs = 4500;

void SetUserBreak() {
  gUserBreak.store(true);
  RealClock().Wake();
}

[[noreturn]] void ConsoleBreak() { Terminate(255); }

BOOL WINAPI HandleControl(DWORD event) {
  if (!gInstalled.load()) ConsoleBreak();
  switch (event) {
    case CTRL_C_EVENT:
      if (!gDisableCtrlC.load()) ConsoleBreak();
      SetUserBreak();
      return TRUE;
    case CTRL_BREAK_EVENT:
      if (!gDisableBreak.load()) ConsoleBreak();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetUserBreak();
      // The orderly stop ends the process while this waits.
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      ConsoleBreak();
  }
}

void RestoreCodePage() {
  if (gOutputCodePage != 0) SetConsoleOutputCP(gOutputCodePage);
}

void Init() {
  // Files and the standard streams carry bytes as they are: backup files
  // have CR LF line ends of their own, console lines end with LF, and a
  // Ctrl-Z inside a file is data, not its end.
  _fmode = _O_BINARY;
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleCtrlHandler(HandleControl, TRUE);
  gOutputCodePage = GetConsoleOutputCP();
  if (gOutputCodePage != 0 && gOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    RegisterExitHook(RestoreCodePage);
  } else {
    gOutputCodePage = 0;
  }
}

void RemoveGuard() { gInstalled.store(false); }

}  // namespace

void SignalsInit() { std::call_once(gSignalsOnce, Init); }

void InstallBreakGuard(const BreakGuard& guard) {
  // Once per run: a later call changes nothing, and the guard is removed
  // only once, at the end.
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  gDisableBreak.store(guard.disableBreak);
  gDisableCtrlC.store(guard.disableCtrlC);
  RegisterExitHook(RemoveGuard);
  gInstalled.store(true);
}

bool BreakGuardInstalled() { return gInstalled.load(); }

bool UserBreak() { return gUserBreak.load(); }

}  // namespace trelkin
