#include "app/run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/run_events.h"
#include "base/events.h"
#include "base/console.h"
#include "base/exithooks.h"
#include "base/gnu_options.h"
#include "base/runsettings.h"
#include "base/runtimefailure.h"
#include "base/version.h"
#include "app/settings.h"
#include "linedb/linedb.h"
#include "nmea/linkstate.h"
#include "operations/backup.h"
#include "operations/check.h"
#include "operations/check_events.h"
#include "operations/device.h"
#include "operations/monitor.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/event_sink.h"
#include "platform/exe_path.h"
#include "platform/lifeline.h"
#include "platform/user_break.h"
#include "platform/user_break_guard.h"
#include "app/portsettings.h"
#include "platform/serial_port.h"

namespace trelkin {

namespace {

constexpr std::string_view kCredits = " - Magellan GPS backup and restore";

// One run of the program, in its steps. It owns the run's state: the
// settings (filled by LoadSettings, read only from then on), the port, the
// session with the unit, the line database, the run's file, the counts
// the summary shows, and the event stream a front end asked for.
class Run {
 public:
  Run(int argc, char** argv) : argc_(argc), argv_(argv), ticks_(RealClock()) {}

  void StartUp();
  void LoadSettings();
  void Prepare();
  void Operate();
  [[noreturn]] void Close();

 private:
  void OpenPort();
  void OpenFrontEndChannels();

  int argc_;
  char** argv_;
  ExePath program_;
  RunSettings settings_;
  LineDatabase database_;
  OutputFile output_;
  const TickClock ticks_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<Session> session_;
  bool databaseFound_ = false;
  BackupCounts counts_;
  ListSentences sent_;   // r -check: what the restore sent
  int64_t checkFaults_ = 0;
  std::string checkMessage_;  // the end's message when checkFaults_ > 0
  std::unique_ptr<RunEvents> events_;  // null: no stream asked for
  std::vector<std::string> channelWarnings_;  // shown once the verbosity is known
};

// The event stream and the lifeline, first of all, so that every end of
// the run is reported and a front end's end breaks any step off. A cut
// lifeline is a hang-up, as SIGHUP is.
void Run::OpenFrontEndChannels() {
  EventSinkRequest request = OpenRequestedEventSink();
  if (request.sink) {
    events_ = std::make_unique<RunEvents>(std::move(request.sink));
    SetRunEvents(events_.get());
  }
  if (!request.problem.empty()) channelWarnings_.push_back(request.problem);
  std::string lifeline = StartRequestedLifeline([] { TakeConsoleInterrupt(ConsoleInterrupt::HangUp); });
  if (!lifeline.empty()) channelWarnings_.push_back(std::move(lifeline));
}

void Run::StartUp() {
  // Signals first: the console signals are blocked before any thread exists,
  // so every later thread inherits the mask.
  SignalsInit();
  RunTimeFailureInit();
  OpenFrontEndChannels();
  SetReportCleanup({nullptr, [this] { output_.Abandon(); }, [this] { return output_.TakeIoError(); }});
  // The port's clean-up goes first, so that the ones registered later
  // (the break guard's) run before it.
  SerialPortCleanupInit();
  SetVerbosity(settings_.Verbose);

  // --help and --version, wherever they stand, are answered before
  // anything else, as GNU programs answer them: without the banner, the
  // settings file or the port; the usage text gives the built-in defaults,
  // as it does without arguments.
  for (int i = 1; i < argc_; ++i) {
    const GnuOption option = GnuOptionOf(argv_[i]);
    if (option == GnuOption::None) continue;
    program_ = FindExePath(argv_[0]);
    SetUsageProgramName(program_.name, program_.ext);
    if (option == GnuOption::Help) ShowUsage(settings_.Port, settings_.DBSection);
    ConsoleLine(VersionLine("trelkin"));
    Terminate(ExitCode::Ok);
  }

  ConsoleWrite("\r\n");
  ConsoleLine(" \u25A0\u25A0\u25A0 Trelkin v" + std::string(kVersionText) + std::string(kCredits) +
              " \u25A0\u25A0\u25A0");
  // The operating system is recent enough wherever this program builds.
  program_ = FindExePath(argc_ > 0 ? argv_[0] : nullptr);
  SetUsageProgramName(program_.name, program_.ext);
  if (argc_ < 2) ShowUsage(settings_.Port, settings_.DBSection);
}

// The settings in their layers: defaults, the settings file, the command
// line, the port's section.
void Run::LoadSettings() {
  SizeLineDatabase(database_);
  database_.SetSkipComments(true);
  LoadSettingsFile(database_, settings_, program_);
  ParseCommandLine(settings_, argc_, argv_);
  if (events_) EmitStart(*events_, settings_);
  SettleDBNameAndSection(database_, settings_, program_);
  ApplyPortSettings(database_, settings_);
  for (const std::string& warning : channelWarnings_) Warn(warning);
}

// A port that is not present, or whose device cannot be used, stays
// without a device: the run goes on to its time-outs.
void Run::OpenPort() {
  const RunSettings& s = settings_;
  port_ = MakeDisconnectedPort();
  if (s.PortEntry.Present()) {
    const PortLabel label{PortName(s.Port), SettingsFileToName(s, program_)};
    OpenedPort opened = OpenSerialPort(s.PortEntry.Device, s.Line, label, [] { RealClock().Wake(); });
    if (opened.port) port_ = std::move(opened.port);
    if (!opened.error.empty()) ShowError(opened.error);
    if (!opened.warning.empty()) Warn(opened.warning);
  }
  session_ = std::make_unique<Session>(settings_, *port_, RealClock(), ticks_);
  session_->output = &output_;
  session_->events = events_.get();
  Session* session = session_.get();
  SetReportCleanup({[session] { EmergencyModesOff(*session); }, [this] { output_.Abandon(); },
                    [this] { return output_.TakeIoError(); }});
}

void Run::Prepare() {
  const RunSettings& s = settings_;
  if (s.Cmd == Command::R) {
    if (!output_.OpenRead(s.WptFile)) Fail(ExitCode::InputNotFound, {s.WptFile});
    if (s.DescriptionGiven && s.DBName != ".ED") databaseFound_ = LocateDescriptionDatabase(database_, s, program_);
  }
  if (s.DisableBoot || s.DisableBreak || s.DisableCtrlC) {
    InstallBreakGuard({s.DisableBreak, s.DisableCtrlC});
    Trace("NON-STOP ISR installed. Ctrl-Esc will be monitored.", 3);
  }
  OpenPort();
  Trace("COM-Init done.", 3);
}

void Run::Operate() {
  const RunSettings& s = settings_;
  Session& session = *session_;
  if (s.Cmd == Command::S) {
    SpecialCommandMonitor(session);
    return;
  }
  if (!s.SkipVersionQuery) {
    QueryVersion(session);
    if (events_) EmitUnit(*events_, session.unit);
    if (s.Cmd == Command::I || s.Verbose >= 3) ShowUnitInfo(session);
    if (s.Cmd == Command::I) return;
  }
  if (s.Handshake) HandshakeOn(session);
  if (s.TransferMode) TransferModeOn(session);
  if (IsBackup(s.Cmd)) {
    OpenBackupFile(session);
    if (s.Cmd == Command::BW || s.Cmd == Command::BA) BackupList(session, BackupKind::Waypoints, counts_);
    if (s.Cmd == Command::BR || s.Cmd == Command::BA) BackupList(session, BackupKind::Routes, counts_);
    if (s.Cmd == Command::BT || s.Cmd == Command::BA) BackupList(session, BackupKind::Track, counts_);
    if (s.Cmd == Command::BA && s.Verbose > 0) BackupSummary(s, counts_);
  }
  if (s.Cmd == Command::R) {
    RestoreToUnit(session, databaseFound_ ? &database_ : nullptr, s.Check ? &sent_ : nullptr);
    if (s.Check) {
      const CheckReport report = ReadBack(session, sent_);
      ShowCheckReport(session, report);
      if (events_) EmitCheckReport(*events_, report);
      checkFaults_ = report.Faults();
      if (checkFaults_ > 0) {
        checkMessage_ = ExitMessage(ExitCode::CheckDiffers, {std::to_string(checkFaults_)});
        ShowError(checkMessage_);
      }
    }
  }
}

void Run::Close() {
  const RunSettings& s = settings_;
  Session& session = *session_;
  if (session.link.TransferActive) TransferModeOff(session);
  if (session.link.HandshakeActive) HandshakeOff(session);
  port_->Close();
  if (TakesFile(s.Cmd) && !output_.Close()) Fail(ExitCode::CannotClose, {s.WptFile});
  if (!s.SkipVersionQuery && s.Verbose > 0 && TakesFile(s.Cmd)) {
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%12.3f", ElapsedSeconds(session.timingStart, ticks_.Ticks()));
    ConsoleLine("\r\n \u25A0 Total Time: " + std::string(seconds) + "s.");
  }
  // The file holds everything else and the unit is out of its modes: only
  // now does the loss of a sentence too long to keep end the run.
  if (counts_.tooLong > 0) Fail(ExitCode::SentencesTooLong, {std::to_string(counts_.tooLong), s.WptFile});
  ConsoleLine("\r\n \u25A0\u25A0\u25A0 Bye, Bye \u25A0\u25A0\u25A0");
  // A check that found faults ends the run with its own code, after the
  // unit left its modes as after any restore.
  if (checkFaults_ > 0) {
    NoteRunEnd(ShownText(checkMessage_));
    Terminate(ExitCode::CheckDiffers);
  }
  Terminate(ExitCode::Ok);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  // Lives until the process ends (Terminate ends it from inside a step), so
  // the clean-ups that refer to the session always find it.
  static Run* const run = new Run(argc, argv);
  run->StartUp();
  run->LoadSettings();
  run->Prepare();
  run->Operate();
  run->Close();
}

}  // namespace trelkin
