/*
 * Console text funnels through one writer that flushes after each write and turns a short write or
 * failed flush into a run-time failure. Warnings and errors also go to the registered event
 * stream, as does the closing message of a fatal end. A fatal end notes and shows its message,
 * then calls the plugged-in clean-up, and only then terminates; the usage and version texts
 * terminate without calling it here. Verbosity, program name and clean-up callbacks are plain
 * process-wide state without a lock.
 */
#include "base/console.h"

#include <cstdio>
#include <string>

#include "base/events.h"
#include "base/exithooks.h"
#include "base/runtimefailure.h"
#include "base/version.h"

namespace trelkin {

namespace {

// The callbacks stay empty until plugged in, and calling an empty std::function throws, so each
// use tests its member first.
ReportCleanup gCleanup;
uint8_t gVerbosity = 1;
std::string gProgramName = "trelkin";
std::string gProgramExt;

void WriteOut(std::string_view bytes) {
  // Empty text skips the flush too, so it cannot report a failure of earlier output.
  if (bytes.empty()) return;
  // fwrite may only fill stdio's buffer, so the flush is what brings a device error to light here.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
    RunTimeFailure(kDiskWriteError, FailurePlace::Console, 1);
}

}  // namespace

void ConsoleWrite(std::string_view text) { WriteOut(ShownText(text)); }

void ConsoleLine(std::string_view text) {
  // Text and line end go out in one write. A text ending in '\r' forms a pair with the added '\n',
  // so "abc\r" comes out as "abc\n".
  std::string line(text);
  line.push_back('\n');
  ConsoleWrite(line);
}

void ConsoleWriteRaw(std::string_view bytes) { WriteOut(bytes); }

void ConsoleFlush() {
  if (std::fflush(stdout) != 0) RunTimeFailure(kDiskWriteError, FailurePlace::Console, 2);
}

void Trace(std::string_view text, int level) {
  const int verbose = gVerbosity;
  // A level equal to the verbosity still shows: at verbosity 3, level 3 prints "V3-3:..." and
  // level 4 prints nothing.
  if (level > verbose) return;
  ConsoleLine("V" + std::to_string(verbose) + "-" + std::to_string(level) + ":" + std::string(text));
}

void SetVerbosity(uint8_t level) { gVerbosity = level; }
uint8_t Verbosity() { return gVerbosity; }

void SetReportCleanup(ReportCleanup cleanup) { gCleanup = std::move(cleanup); }

void RunReportCleanup() {
  // The callbacks are not cleared after use, so a second call runs them again.
  if (gCleanup.modesOff) gCleanup.modesOff();
  if (gCleanup.fileAbandon) gCleanup.fileAbandon();
}

void Warn(std::string_view text) {
  // Verbosity 0 drops the event as well as the console line; ShowError has no such test.
  if (gVerbosity == 0) return;
  ConsoleLine("WARNING: " + std::string(text));
  EmitRunEventText("warning", ShownText(text));
}

void ShowError(std::string_view text) {
  ConsoleLine("ERROR: " + std::string(text));
  // The lines after the first say what to do (a device's hint).
  const std::string shown = ShownText(text);
  std::size_t start = 0;
  // The first line goes out as "error", later ones as "hint": "Busy\n  Close it" gives error
  // "Busy" and hint "Close it". A trailing '\n' adds a hint with empty text.
  for (const char* event = "error";; event = "hint") {
    const std::size_t end = shown.find('\n', start);
    // For the last line the count is npos, which takes the rest; start may then equal the size,
    // which substr accepts.
    std::string_view line = std::string_view(shown).substr(start, end == std::string::npos ? end : end - start);
    while (line.starts_with(' ')) line.remove_prefix(1);
    EmitRunEventText(event, line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void Fail(ExitCode code, std::initializer_list<std::string_view> args) { FailText(code, ExitMessage(code, args)); }

void FailText(ExitCode code, std::string_view text) {
  const int kind = static_cast<int>(code);
  if (code == ExitCode::UserBreak) {
    ConsoleLine("\r\nUser Break! " + std::string(text));
    // Empty text leaves the bare words, without the trailing blank that the console line has.
    NoteRunEnd(text.empty() ? "User Break!" : "User Break! " + ShownText(text));
  } else {
    // Noted before the console writes: the first noted message counts, so a failure raised by
    // those writes cannot replace it.
    NoteRunEnd(ShownText(text));
    ConsoleWrite("\r\n");
    ConsoleLine("FATAL ERROR: " + std::string(text));
  }
  if (gVerbosity > 5) {
    // Reading clears the pending error, so it is taken only when the line is shown. Code 2 with
    // nothing pending gives "2-0/0".
    const int io = gCleanup.takeIoError ? gCleanup.takeIoError() : 0;
    ConsoleLine("Termination Code: " + std::to_string(kind) + "-" + std::to_string(io) + "/0");
  }
  // The message is already flushed by now, so it stays visible even if a step ends the program
  // itself.
  RunReportCleanup();
  Terminate(kind);
}

void SetUsageProgramName(std::string_view name, std::string_view ext) {
  gProgramName = name;
  gProgramExt = ext;
}

void ShowUsage(uint8_t port, std::string_view section) {
  const std::string& name = gProgramName;
  // No dot is inserted, so the extension must bring its own; the .INI and .DB names below use the
  // bare name.
  const std::string exe = name + gProgramExt;
  const std::string com = std::to_string(port + 1);
  const char* const fixedLines[] = {
      " Valid Commands (CMD) are:",
      "   bw -   backup Magellan GPS Units' Waypoints to FILE.WPT",
      "   br -   backup Magellan GPS Units' Routes to FILE.WPT",
      "   bt -   backup Magellan GPS Units' Track Information to FILE.WPT",
      "   ba -   backup Waypoints, Routes and Track to FILE.WPT",
      "    r -   restore information from FILE.WPT to Magellan GPS Unit",
      "    i -   display info about attached Magellan GPS Unit",
      "    s -   send special command SCMD to Magellan GPS Unit\r\n",
      " Valid Parameters are:",
  };
  ConsoleLine("\r\n Usage: " + exe + " <CMD> [-Parameters] [FILE.WPT] [Waypoint(s)|SCMD]");
  for (const char* line : fixedLines) ConsoleLine(line);
  ConsoleLine("   -pCOMx use COMx as defined in " + name + ".INI (default COM" + com + ")");
  ConsoleLine("   -f<FILE.DB|.ED> get descriptions from FILE.DB (default " + name + ".DB) or");
  ConsoleLine("                   read 'Embedded Descriptions' from FILE.WPT");
  ConsoleLine("   -sxxx  get descriptions from Section 'xxx' (default '" + std::string(section) + "')");
  ConsoleLine("   -vx    be verbose (0=silent..1=default..3=technical..9=full debug dump)");
  ConsoleLine("   -yes   answer YES or APPEND to all queries (may clutter files or GPS WPTs!)");
  ConsoleLine("   -timeout=x.y    set timeout on NMEA message reception to x.y seconds");
  ConsoleLine("   -retries=x      allow x retries on sending NMEA messages to GPS unit");
  ConsoleLine("   -hs[=on|=off]   request Magellan Handshake protocol to be used/not used");
  ConsoleLine("   -tm[=on|=off]   put GPS device into transfer mode/leave device in NMEA mode");
  ConsoleLine("   Waypoints are identified by their 6 Letter names + the icon identifier,");
  ConsoleLine("   Names are UPPERCASE/digits, Icons lowercase, replace blanks with '_'");
  ConsoleLine("    e.g. HOME_1a is the Waypoint 'HOME 1' with default icon ('a').");
  ConsoleLine("   You may also specify a description from " + name + ".DB to be searched");
  ConsoleLine("   for the restore function preceeded by '#'");
  ConsoleLine("    e.g. #USA_Capitol_Hill for WPT123 with description 'USA Capitol Hill'.\r\n");
  ConsoleLine("   For more information see TRELKIN.TXT.    >>>Use solely at your own risk!<<<");
  Terminate(ExitCode::Ok);
}

void ShowVersionTags() {
  const std::string tag(kVersionTag);
  ConsoleLine(" $VV=" + tag);
  ConsoleLine(" $MV=" + tag);
  ConsoleLine(" $APP=TRELKIN");
  ConsoleLine(" $OS=DOS_PURE");
  ConsoleLine(" $VERSION=" + tag + "-B");
  ConsoleLine(" $EDID=EDV1=");
  // Ends with a code of its own, where ShowUsage ends with Ok.
  Terminate(ExitCode::VersionTags);
}

}  // namespace trelkin
