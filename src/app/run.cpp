#include "app/run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/cmdline.h"
#include "base/console.h"
#include "base/exithooks.h"
#include "base/runsettings.h"
#include "base/runtimefailure.h"
#include "base/version.h"
#include "app/settings.h"
#include "linedb/linedb.h"
#include "nmea/linkstate.h"
#include "operations/backup.h"
#include "operations/device.h"
#include "operations/monitor.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/exe_path.h"
#include "platform/user_break.h"
#include "app/portsettings.h"
#include "platform/serial_port.h"

namespace trelkin {

namespace {

constexpr std::string_view kCredits = " - Magellan GPS backup and restore";

std::unique_ptr<SerialPort> gPort;

void StartUp(int argc, char** argv) {
  // Signals first: the console signals are blocked before any thread exists,
  // so every later thread inherits the mask.
  SignalsInit();
  RunTimeFailureInit();
  SetReportCleanup({EmergencyModesOff, OutputAbandon, OutputTakeIoError});
  // The port's clean-up goes first, so that the ones registered later
  // (the break guard's) run before it.
  SerialPortCleanupInit();
  static const TickClock ticks(RealClock());
  Link().Waits = &RealClock();
  Link().Ticks = &ticks;

  ConsoleWrite("\r\n");
  ConsoleLine(" \u25A0\u25A0\u25A0 Trelkin v" + std::string(kVersionText) + std::string(kCredits) +
              " \u25A0\u25A0\u25A0");
  // The operating system is recent enough wherever this program builds.
  const ExePath exe = FindExePath(argc > 0 ? argv[0] : nullptr);
  SetUsageProgramName(exe.name, exe.ext);
  SetProgramPath(exe);
  if (argc < 2) ShowUsage();
}

void LoadSettings(int argc, char** argv) {
  SizeLineDatabase();
  SetDBSkipComments(true);
  LoadSettingsFile();
  ParseCommandLine(argc, argv);
  SettleDBNameAndSection();
  ApplyPortSettings();
}

// A port that is not present, or whose device cannot be used, stays
// without a device: the run goes on to its time-outs.
void OpenPort(const RunSettings& s) {
  gPort = MakeDisconnectedPort();
  if (s.PortEntry.Present()) {
    OpenedPort opened = OpenSerialPort(s.PortEntry.Device, s.Line, {PortName(s.Port), SettingsFileToName()},
                                       [] { RealClock().Wake(); });
    if (opened.port) gPort = std::move(opened.port);
    if (!opened.error.empty()) ShowError(opened.error);
    if (!opened.warning.empty()) Warn(opened.warning);
  }
  Link().Port = gPort.get();
}

void Prepare() {
  const RunSettings& s = Settings();
  if (s.Cmd == Command::R) {
    if (!OutputOpenRead(s.WptFile)) Fail(ExitCode::InputNotFound, {s.WptFile});
    if (s.DescriptionGiven && s.DBName != ".ED") LocateDescriptionDatabase();
  }
  if (s.DisableBoot || s.DisableBreak || s.DisableCtrlC) {
    InstallBreakGuard({s.DisableBreak, s.DisableCtrlC});
    Trace("NON-STOP ISR installed. Ctrl-Esc will be monitored.", 3);
  }
  OpenPort(s);
  Trace("COM-Init done.", 3);
}

void Operate() {
  const RunSettings& s = Settings();
  if (s.Cmd == Command::S) {
    SpecialCommandMonitor();
    return;
  }
  if (!s.SkipVersionQuery) {
    QueryVersion();
    if (s.Cmd == Command::I || s.Verbose >= 3) ShowUnitInfo();
    if (s.Cmd == Command::I) return;
  }
  if (s.Handshake) HandshakeOn();
  if (s.TransferMode) TransferModeOn();
  if (IsBackup(s.Cmd)) {
    OpenBackupFile();
    if (s.Cmd == Command::BW || s.Cmd == Command::BA) BackupList(BackupKind::Waypoints);
    if (s.Cmd == Command::BR || s.Cmd == Command::BA) BackupList(BackupKind::Routes);
    if (s.Cmd == Command::BT || s.Cmd == Command::BA) BackupList(BackupKind::Track);
    if (s.Cmd == Command::BA && s.Verbose > 0) BackupSummary();
  }
  if (s.Cmd == Command::R) RestoreToUnit(DBFound());
}

[[noreturn]] void Close() {
  const RunSettings& s = Settings();
  if (TransferActive()) TransferModeOff();
  if (HandshakeActive()) HandshakeOff();
  gPort->Close();
  if (TakesFile(s.Cmd) && !OutputClose()) Fail(ExitCode::CannotClose, {s.WptFile});
  if (!s.SkipVersionQuery && s.Verbose > 0 && TakesFile(s.Cmd)) {
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%12.3f", ElapsedSeconds(TimingStart(), Link().Ticks->Ticks()));
    ConsoleLine("\r\n \u25A0 Total Time: " + std::string(seconds) + "s.");
  }
  ConsoleLine("\r\n \u25A0\u25A0\u25A0 Bye, Bye \u25A0\u25A0\u25A0");
  Terminate(ExitCode::Ok);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  StartUp(argc, argv);
  LoadSettings(argc, argv);
  Prepare();
  Operate();
  Close();
}

}  // namespace trelkin
