// Console output, trace lines and the message routine Report.
//
// All text goes to standard output. Texts may carry "\r\n" as the
// original line end; the console writes "\n" for it. Raw output (the
// unit's bytes in the monitor, the verbosity-9 echo) is written unchanged.
// A failed console write is a run-time failure.
//
// Warn shows a WARNING line (when Verbose > 0), ShowError an ERROR line;
// the run goes on. Fail ends the run with an exit code and its message
// from the table (base/exit_codes.h): "User Break!" for code 2, a FATAL
// ERROR line otherwise, then the clean-up steps: termination code line
// (Verbose > 5), the unit's emergency mode-off, closing and abandoning the
// output file. Those steps belong to other subsystems and are plugged in
// with SetReportCleanup, so this module depends on none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/exit_codes.h"

namespace trelkin {

// Writes text, turning each "\r\n" into "\n".
void ConsoleWrite(std::string_view text);
// ConsoleWrite(text) followed by a line end.
void ConsoleLine(std::string_view text);
// Writes bytes exactly as given.
void ConsoleWriteRaw(std::string_view bytes);
void ConsoleFlush();

// The run's verbosity (the Verbose setting, 0..9) by which the console shows
// traces and warnings; the loader sets it whenever Verbose changes.
void SetVerbosity(uint8_t level);
uint8_t Verbosity();

void Trace(std::string_view text, int level);
void Warn(std::string_view text);
void ShowError(std::string_view text);
// Ends the run with code; the message is the table's, "{}" filled from args.
[[noreturn]] void Fail(ExitCode code, std::initializer_list<std::string_view> args = {});
// As Fail, with the message already composed (from ExitMessage).
[[noreturn]] void FailText(ExitCode code, std::string_view text);

struct ReportCleanup {
  std::function<void()> modesOff;     // emergency handshake-off, then transfer-off
  std::function<void()> fileAbandon;  // close OutputFile; delete what this run created
  std::function<int()> takeIoError;   // pending file I/O error code, cleared by reading
};
// The clean-up steps are process-wide like the console itself: every end of
// the run, from any layer, runs the same ones.
void SetReportCleanup(ReportCleanup cleanup);
// Runs the modes-off and file-abandon steps of Fail without any message.
void RunReportCleanup();

// The program's own name and extension as the usage text shows them
// (ExePathInit sets them; "trelkin" and none until then).
void SetUsageProgramName(std::string_view name, std::string_view ext);

// port: 0..5 for the default COM1..COM6; section: the default DBSection.
[[noreturn]] void ShowUsage(uint8_t port, std::string_view section);
[[noreturn]] void ShowVersionTags();

}  // namespace trelkin
