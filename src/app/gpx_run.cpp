#include "app/gpx_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/gpx_cmdline.h"
#include "base/events.h"
#include "base/gnu_options.h"
#include "base/json.h"
#include "base/version.h"
#include "gpx/exporter.h"
#include "gpx/importer.h"
#include "gpx/output.h"
#include "gpx/show.h"
#include "platform/clock.h"
#include "platform/event_sink.h"
#include "platform/lifeline.h"
#include "platform/paths.h"

namespace trelkin {
namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2, kDamaged = 3, kBrokenOff = 4;

constexpr std::string_view kBrokenOffText =
    "broken off: the lifeline was cut (the run was cancelled or its front end went away); no file was written";

void Say(const std::string& text) {
  const std::string line = "trelkin-gpx: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string_view CommandName(GpxCommandLine::Command command) {
  switch (command) {
    case GpxCommandLine::Command::Export: return "export";
    case GpxCommandLine::Command::Import: return "import";
    case GpxCommandLine::Command::Show: return "show";
    case GpxCommandLine::Command::Help: return "help";
    case GpxCommandLine::Command::Version: break;
  }
  return "version";
}

std::string Creator() { return "trelkin-gpx " + std::string(kVersionNumber); }

// Scratch files go beside the output (the same file system, room for it),
// else into the folder for temporary files.
std::string ScratchFolder(const GpxCommandLine& line) {
  return line.output.empty() ? TemporaryFolder() : ParentFolder(line.output);
}

// "1 route", "2 routes"
std::string Count(long n, const std::string& what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string Destination(const std::string& path) { return path.empty() ? "standard output" : path; }

// One run of trelkin-gpx. It owns the run's state: the command line, and
// the event stream a front end asked for (base/events.h), which gets each
// warning and error said on standard error, the import's changes, the
// counts, and the end.
class GpxRun {
 public:
  int Run(const std::vector<std::string>& args);

 private:
  void OpenFrontEndChannels();
  [[noreturn]] void BreakOff();
  int End(int code);
  void Warning(const std::string& text);
  void Error(const std::string& text);
  bool OutputIsAnInput() ;
  bool OpenOutput(gpx::Output& out);
  bool Finish(gpx::Output& out, bool converted, const std::string& error);
  void EmitSummary(long waypoints, long routes, long trackPoints, long skipped);
  void EmitChanges(const std::vector<gpx::ImportChange>& changes);
  int Export();
  int Import();
  int Show();

  GpxCommandLine line_;
  std::unique_ptr<RunEvents> events_;  // null: no stream asked for
  std::string endMessage_;
};

void GpxRun::OpenFrontEndChannels() {
  EventSinkRequest request = OpenRequestedEventSink();
  if (request.sink) events_ = std::make_unique<RunEvents>(std::move(request.sink));
  if (!request.problem.empty()) Say("warning: " + request.problem);
  const std::string lifeline = StartRequestedLifeline([this] { BreakOff(); });
  if (!lifeline.empty()) Warning(lifeline);
}

// On the lifeline's thread: the run ends at once as a failed one, without
// its output file (the temporary file is removed; the old file stays).
void GpxRun::BreakOff() {
  gpx::RemovePendingOutput();
  Say("error: " + std::string(kBrokenOffText));
  std::fflush(stderr);
  if (events_) {
    events_->NoteEnd(kBrokenOffText);
    events_->End(kBrokenOff);
  }
  std::_Exit(kBrokenOff);
}

int GpxRun::End(int code) {
  if (events_) {
    events_->NoteEnd(code == kDone ? std::string() : endMessage_);
    events_->End(code);
  }
  return code;
}

void GpxRun::Warning(const std::string& text) {
  Say("warning: " + text);
  if (events_) events_->EmitText("warning", text);
}

void GpxRun::Error(const std::string& text) {
  Say("error: " + text);
  if (endMessage_.empty()) endMessage_ = text;
}

// An output that is one of the inputs would replace data still needed (a
// mistyped -o would turn a backup into its GPX): refused.
bool GpxRun::OutputIsAnInput() {
  if (line_.output.empty()) return false;
  for (const std::string& input : line_.inputs) {
    std::error_code error;
    if (std::filesystem::equivalent(input, line_.output, error)) {
      Error(line_.output + ": the output would replace the input " + input);
      return true;
    }
  }
  return false;
}

bool GpxRun::OpenOutput(gpx::Output& out) {
  if (line_.output.empty()) return out.OpenStdout();
  if (out.OpenFile(line_.output)) return true;
  Error(line_.output + ": cannot write: " + out.error());
  return false;
}

// Commits the output of a conversion that went well, else abandons it (no
// partial file is left); says what went wrong.
bool GpxRun::Finish(gpx::Output& out, bool converted, const std::string& error) {
  if (!converted) {
    out.Abandon();
    Error(error);
    return false;
  }
  if (out.Commit()) return true;
  Error(Destination(line_.output) + ": cannot write: " + out.error());
  return false;
}

void GpxRun::EmitSummary(long waypoints, long routes, long trackPoints, long skipped) {
  if (!events_) return;
  std::string text;
  JsonLine json(text);
  json.Begin("event", "summary").Int("waypoints", waypoints).Int("routes", routes).Int("trackPoints", trackPoints);
  if (line_.command == GpxCommandLine::Command::Export) json.Int("skipped", skipped);
  json.Text("output", Destination(line_.output));
  events_->Emit(json.Finish());
}

void GpxRun::EmitChanges(const std::vector<gpx::ImportChange>& changes) {
  std::string text;
  for (const gpx::ImportChange& c : changes) {
    JsonLine json(text);
    json.Begin("event", "change").Text("kind", c.kind);
    if (c.count > 0 && c.item.empty()) {
      json.Int("count", c.count);
    } else {
      json.Text("item", c.item);
      if (!c.from.empty() || !c.to.empty()) json.Text("from", c.from).Text("to", c.to);
      if (c.count > 0) json.Int("count", c.count);
    }
    events_->Emit(json.Finish());
  }
}

int GpxRun::Export() {
  if (OutputIsAnInput()) return kFailed;
  gpx::Output out;
  if (!OpenOutput(out)) return kFailed;
  gpx::ExportCounts counts;
  std::string error;
  const auto warn = [this](const std::string& text) { Warning(text); };
  const bool converted =
      gpx::ExportBackup(line_.inputs[0], line_.inputs[0], Creator(), ScratchFolder(line_), out, warn, counts, error);
  if (!Finish(out, converted, error)) return kFailed;
  const std::string wrote = "wrote " + Count(counts.waypoints, "waypoint") + ", " + Count(counts.routes, "route") +
                            ", " + Count(counts.trackPoints, "track point") + " to " + Destination(line_.output) +
                            (counts.skipped > 0 ? " (" + Count(counts.skipped, "damaged sentence") + " skipped)" : "");
  Say(wrote);
  EmitSummary(counts.waypoints, counts.routes, counts.trackPoints, counts.skipped);
  // Damage in a backup is worth a different exit code even though the rest
  // was exported: a script must not take the GPX for the whole backup.
  if (counts.skipped == 0) return kDone;
  endMessage_ = wrote;
  return kDamaged;
}

int GpxRun::Import() {
  gpx::ImportOptions options;
  options.rules = line_.unit.empty() ? gpx::RulesForFamily(gpx::Family::F315) : *gpx::ParseUnit(line_.unit);
  options.truncate = line_.truncate;
  options.detailChanges = events_ != nullptr;
  std::string from;
  for (const std::string& input : line_.inputs) from += " " + input;
  options.createdLine = "; GPX import created by " + Creator() + " on " + DateText() + " from" + from;
  options.spoolFolder = ScratchFolder(line_);
  std::vector<gpx::ImportInput> inputs;
  for (const std::string& input : line_.inputs) inputs.push_back({input, input});

  if (OutputIsAnInput()) return kFailed;
  gpx::Output out;
  if (!OpenOutput(out)) return kFailed;
  gpx::ImportCounts counts;
  std::string error;
  const auto warn = [this](const std::string& text) { Warning(text); };
  const bool converted = gpx::ImportGpx(inputs, options, out, warn, counts, error);
  if (!Finish(out, converted, error)) return kFailed;
  for (const auto& [what, count] : counts.changes) Say(what + ": " + std::to_string(count));
  if (events_) EmitChanges(counts.details);
  Say("wrote " + Count(counts.waypoints, "waypoint") + ", " + Count(counts.routes, "route") + ", " +
      Count(counts.trackPoints, "track point") + " to " + Destination(line_.output));
  EmitSummary(counts.waypoints, counts.routes, counts.trackPoints, 0);
  return kDone;
}

// Every file is shown as far as it can be read; the exit code says whether
// any could not be read at all (1) or had lines that could not (3).
int GpxRun::Show() {
  gpx::Output out;
  out.OpenStdout();
  std::vector<gpx::ShowInput> inputs;
  for (const std::string& input : line_.inputs) inputs.push_back({input, input});
  gpx::ShowCounts counts;
  std::string error;
  if (!gpx::ShowBackups(inputs, line_.summary, out, counts, error)) {
    Error("standard output: " + error);
    return kFailed;
  }
  if (counts.unreadable > 0) {
    endMessage_ = Count(counts.unreadable, "file") + " of " + std::to_string(inputs.size()) + " could not be read";
    return kFailed;
  }
  if (counts.damaged > 0) {
    endMessage_ = Count(counts.damaged, "line") + " could not be read";
    return kDamaged;
  }
  return kDone;
}

int GpxRun::Run(const std::vector<std::string>& args) {
  OpenFrontEndChannels();
  std::string error;
  if (!ParseGpxCommandLine(args, line_, error)) {
    Error(error);
    std::fputs(GpxUsage(), stderr);
    return End(kUsage);
  }
  if (events_) {
    std::string text;
    JsonLine json(text);
    json.Begin("event", "start").Text("program", "trelkin-gpx").Text("version", kProjectVersion);
    json.Text("command", CommandName(line_.command)).BeginArray("files");
    for (const std::string& input : line_.inputs) json.Item(input);
    json.EndArray();
    if (!line_.output.empty()) json.Text("output", line_.output);
    events_->Emit(json.Finish());
  }
  switch (line_.command) {
    case GpxCommandLine::Command::Help:
      std::fputs(GpxUsage(), stdout);
      return End(std::fflush(stdout) == 0 ? kDone : kFailed);
    case GpxCommandLine::Command::Version:
      std::printf("%s\n", VersionLine("trelkin-gpx").c_str());
      return End(std::fflush(stdout) == 0 ? kDone : kFailed);
    case GpxCommandLine::Command::Export:
      return End(Export());
    case GpxCommandLine::Command::Import:
      return End(Import());
    case GpxCommandLine::Command::Show:
      return End(Show());
  }
  return End(kUsage);
}

}  // namespace

int RunGpx(const std::vector<std::string>& args) {
  // Lives until the process ends: the lifeline's thread may end the run
  // from outside at any moment.
  static GpxRun* const run = new GpxRun;
  return run->Run(args);
}

}  // namespace trelkin
