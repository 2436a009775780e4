/*
 * Runs the program from start to exit in five fixed steps: start-up, settings, preparation, the
 * chosen command and the orderly close. The steps pass nothing to each other directly; they share
 * the record behind Settings(), which LoadSettings has filled before Prepare, Operate and Close
 * read it. A fatal Report or ShowUsage ends the process from within a step, so each later step may
 * rely on the earlier ones having succeeded.
 */
#include "driver/run.h"

#include <cstdio>
#include <string>

#include "driver/cmdline.h"
#include "driver/console.h"
#include "driver/exepath.h"
#include "driver/exithooks.h"
#include "driver/runsettings.h"
#include "driver/runtimefailure.h"
#include "driver/settings.h"
#include "linedb/linedb.h"
#include "nmea/linkstate.h"
#include "operations/backup.h"
#include "operations/device.h"
#include "operations/monitor.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "pcservices/clock.h"
#include "pcservices/kbdguard.h"
#include "pcservices/portsettings.h"
#include "pcservices/serial.h"
#include "pcservices/wait.h"

namespace trelkin {

namespace {

constexpr std::string_view kCredits = " - Magellan GPS backup and restore";

void StartUp(int argc, char** argv) {
  // Signals first: the console signals are blocked before any thread exists,
  // so every later thread inherits the mask.
  SignalsInit();
  RunTimeFailureInit();
  // Plugged in before the settings, file and port steps, so that a fatal Report from them finds
  // its clean-up.
  SetReportCleanup({EmergencyModesOff, OutputAbandon, OutputTakeIoError});
  WaitInit();
  ComInit();

  ConsoleWrite("\r\n");
  ConsoleLine(" \u25A0\u25A0\u25A0 Trelkin v" + std::string(kVersionText) + std::string(kCredits) +
              " \u25A0\u25A0\u25A0");
  // The operating system is recent enough wherever this program builds.
  ExePathInit(argc > 0 ? argv[0] : nullptr);
  // ShowUsage does not return, so the later steps run with at least one argument.
  if (argc < 2) ShowUsage();
}

void LoadSettings(int argc, char** argv) {
  SizeLineDatabase();
  SetDBSkipComments(true);
  LoadSettingsFile();
  // Comes after the settings file so that a value given on the command line replaces the one from
  // the file. The database names and the port's section are settled last because they build on
  // both.
  ParseCommandLine(argc, argv);
  SettleDBNameAndSection();
  ApplyPortSettings();
}

void Prepare() {
  const RunSettings& s = Settings();
  if (s.Cmd == Command::R) {
    // Kind 130 is fatal, so the port is opened for a restore only once its input file is open.
    if (!OutputOpenRead(s.WptFile)) Report("Input-File " + s.WptFile + " not found.", 130);
    if (s.DescriptionGiven && s.DBName != ".ED") LocateDescriptionDatabase();
  }
  if (s.DisableBoot || s.DisableBreak || s.DisableCtrlC) {
    KbdGuardInstall();
    Trace("NON-STOP ISR installed. Ctrl-Esc will be monitored.", 3);
  }
  ComOpen(s.Port, s.Speed, s.Parity, s.Databits, s.Stopbits);
  Trace("COM-Init done.", 3);
}

void Operate() {
  const RunSettings& s = Settings();
  // The monitor runs without the version query and without switching any mode on.
  if (s.Cmd == Command::S) {
    SpecialCommandMonitor();
    return;
  }
  if (!s.SkipVersionQuery) {
    QueryVersion();
    if (s.Cmd == Command::I || s.Verbose >= 3) ShowUnitInfo();
    if (s.Cmd == Command::I) return;
  }
  // Handshake goes on before transfer mode; Close switches them off in the opposite order.
  if (s.Handshake) HandshakeOn();
  if (s.TransferMode) TransferModeOn();
  if (IsBackup(s.Cmd)) {
    OpenBackupFile();
    // BA passes all three tests, so waypoints, routes and track go one after another into the file
    // opened once above.
    if (s.Cmd == Command::BW || s.Cmd == Command::BA) BackupList(BackupKind::Waypoints);
    if (s.Cmd == Command::BR || s.Cmd == Command::BA) BackupList(BackupKind::Routes);
    if (s.Cmd == Command::BT || s.Cmd == Command::BA) BackupList(BackupKind::Track);
    if (s.Cmd == Command::BA && s.Verbose > 0) BackupSummary();
  }
  if (s.Cmd == Command::R) RestoreToUnit();
}

[[noreturn]] void Close() {
  const RunSettings& s = Settings();
  // Asks for the mode actually active, not the setting, since Operate may have returned before
  // switching it on. Both modes must be off before the port closes.
  if (TransferActive()) TransferModeOff();
  if (HandshakeActive()) HandshakeOff();
  ComClose();
  // A failed close ends the run with exit code 184 instead of the farewell and code 0.
  if (TakesFile(s.Cmd) && !OutputClose()) Report("Unable to close file " + s.WptFile + ".", 184);
  if (!s.SkipVersionQuery && s.Verbose > 0 && TakesFile(s.Cmd)) {
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%12.3f", ElapsedSeconds(TimingStart(), Ticks()));
    ConsoleLine("\r\n \u25A0 Total Time: " + std::string(seconds) + "s.");
  }
  ConsoleLine("\r\n \u25A0\u25A0\u25A0 Bye, Bye \u25A0\u25A0\u25A0");
  Terminate(0);
}

}  // namespace

// Needs no return statement: Close never returns, and Terminate supplies the exit code.
int RunProgram(int argc, char** argv) {
  StartUp(argc, argv);
  LoadSettings(argc, argv);
  Prepare();
  Operate();
  Close();
}

}  // namespace trelkin
