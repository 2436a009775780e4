// Console output, trace lines and the message routine Report.
//
// All text goes to standard output. Texts may carry "\r\n" as the
// original line end; the console writes "\n" for it. Raw output (the
// unit's bytes in the monitor, the verbosity-9 echo) is written unchanged.
// A failed console write is a run-time failure.
//
// Report kinds: 0 warning (shown when Verbose > 0), 1 error (always),
// 2 user break, 3+ fatal. Kinds 2 and above end the program with the kind
// as exit code, after the clean-up steps: termination code line (Verbose > 5),
// the unit's emergency mode-off, closing and abandoning the output file.
// Those steps belong to other subsystems and are plugged in with
// SetReportCleanup, so this module depends on none of them.
#pragma once

#include <string_view>

namespace trelkin {

// Writes text, turning each "\r\n" into "\n".
void ConsoleWrite(std::string_view text);
// ConsoleWrite(text) followed by a line end.
void ConsoleLine(std::string_view text);
// Writes bytes exactly as given.
void ConsoleWriteRaw(std::string_view bytes);
void ConsoleFlush();

void Trace(std::string_view text, int level);
void Report(std::string_view text, unsigned kind);

struct ReportCleanup {
  void (*modesOff)() = nullptr;     // emergency handshake-off, then transfer-off
  void (*fileAbandon)() = nullptr;  // close OutputFile; delete what this run created
  int (*takeIoError)() = nullptr;   // pending file I/O error code, cleared by reading
};
void SetReportCleanup(const ReportCleanup& cleanup);
// Runs the modes-off and file-abandon steps of Report without any message.
void RunReportCleanup();

// The program's own name and extension as the usage text shows them
// (ExePathInit sets them; "trelkin" and none until then).
void SetUsageProgramName(std::string_view name, std::string_view ext);

[[noreturn]] void ShowUsage();
[[noreturn]] void ShowVersionTags();

// Banner and farewell texts shared by the run sequence and the manual.
inline constexpr std::string_view kVersionText = "1.00\xC3\x9F";  // "1.00ß"

}  // namespace trelkin
