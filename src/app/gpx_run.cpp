#include "app/gpx_run.h"

#include <cstdio>
#include <filesystem>

#include "app/gpx_cmdline.h"
#include "base/gnu_options.h"
#include "base/version.h"
#include "gpx/exporter.h"
#include "gpx/importer.h"
#include "gpx/output.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace trelkin {
namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2, kDamaged = 3;

void Say(const std::string& text) {
  const std::string line = "trelkin-gpx: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string Creator() { return "trelkin-gpx " + std::string(kVersionNumber); }

// Scratch files go beside the output (the same file system, room for it),
// else into the folder for temporary files.
std::string ScratchFolder(const GpxCommandLine& line) {
  return line.output.empty() ? TemporaryFolder() : ParentFolder(line.output);
}

// An output that is one of the inputs would replace data still needed (a
// mistyped -o would turn a backup into its GPX): refused.
bool OutputIsAnInput(const GpxCommandLine& line) {
  if (line.output.empty()) return false;
  for (const std::string& input : line.inputs) {
    std::error_code error;
    if (std::filesystem::equivalent(input, line.output, error)) {
      Say("error: " + line.output + ": the output would replace the input " + input);
      return true;
    }
  }
  return false;
}

bool OpenOutput(gpx::Output& out, const std::string& path) {
  if (path.empty()) return out.OpenStdout();
  if (out.OpenFile(path)) return true;
  Say("error: " + path + ": cannot write: " + out.error());
  return false;
}

// "1 route", "2 routes"
std::string Count(long n, const std::string& what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string Destination(const std::string& path) { return path.empty() ? "standard output" : path; }

// Commits the output of a conversion that went well, else abandons it (no
// partial file is left); says what went wrong.
bool Finish(gpx::Output& out, bool converted, const std::string& error, const std::string& path) {
  if (!converted) {
    out.Abandon();
    Say("error: " + error);
    return false;
  }
  if (out.Commit()) return true;
  Say("error: " + Destination(path) + ": cannot write: " + out.error());
  return false;
}

int Export(const GpxCommandLine& line) {
  if (OutputIsAnInput(line)) return kFailed;
  gpx::Output out;
  if (!OpenOutput(out, line.output)) return kFailed;
  gpx::ExportCounts counts;
  std::string error;
  const auto warn = [](const std::string& text) { Say("warning: " + text); };
  const bool converted =
      gpx::ExportBackup(line.inputs[0], line.inputs[0], Creator(), ScratchFolder(line), out, warn, counts, error);
  if (!Finish(out, converted, error, line.output)) return kFailed;
  Say("wrote " + Count(counts.waypoints, "waypoint") + ", " + Count(counts.routes, "route") + ", " +
      Count(counts.trackPoints, "track point") + " to " + Destination(line.output) +
      (counts.skipped > 0 ? " (" + Count(counts.skipped, "damaged sentence") + " skipped)" : ""));
  // Damage in a backup is worth a different exit code even though the rest
  // was exported: a script must not take the GPX for the whole backup.
  return counts.skipped > 0 ? kDamaged : kDone;
}

int Import(const GpxCommandLine& line) {
  gpx::ImportOptions options;
  options.rules = line.unit.empty() ? gpx::RulesForFamily(gpx::Family::F315) : *gpx::ParseUnit(line.unit);
  options.truncate = line.truncate;
  std::string from;
  for (const std::string& input : line.inputs) from += " " + input;
  options.createdLine = "; GPX import created by " + Creator() + " on " + DateText() + " from" + from;
  options.spoolFolder = ScratchFolder(line);
  std::vector<gpx::ImportInput> inputs;
  for (const std::string& input : line.inputs) inputs.push_back({input, input});

  if (OutputIsAnInput(line)) return kFailed;
  gpx::Output out;
  if (!OpenOutput(out, line.output)) return kFailed;
  gpx::ImportCounts counts;
  std::string error;
  const auto warn = [](const std::string& text) { Say("warning: " + text); };
  const bool converted = gpx::ImportGpx(inputs, options, out, warn, counts, error);
  if (!Finish(out, converted, error, line.output)) return kFailed;
  for (const auto& [what, count] : counts.changes) Say(what + ": " + std::to_string(count));
  Say("wrote " + Count(counts.waypoints, "waypoint") + ", " + Count(counts.routes, "route") + ", " +
      Count(counts.trackPoints, "track point") + " to " + Destination(line.output));
  return kDone;
}

}  // namespace

int RunGpx(const std::vector<std::string>& args) {
  GpxCommandLine line;
  std::string error;
  if (!ParseGpxCommandLine(args, line, error)) {
    Say("error: " + error);
    std::fputs(GpxUsage(), stderr);
    return kUsage;
  }
  switch (line.command) {
    case GpxCommandLine::Command::Help:
      std::fputs(GpxUsage(), stdout);
      return std::fflush(stdout) == 0 ? kDone : kFailed;
    case GpxCommandLine::Command::Version:
      std::printf("%s\n", VersionLine("trelkin-gpx").c_str());
      return std::fflush(stdout) == 0 ? kDone : kFailed;
    case GpxCommandLine::Command::Export:
      return Export(line);
    case GpxCommandLine::Command::Import:
      return Import(line);
  }
  return kUsage;
}

}  // namespace trelkin
