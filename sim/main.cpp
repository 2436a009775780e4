// trelkin-sim: a simulated Magellan GPS unit on a pseudo-terminal or a tty.
// Start-up: options, transcript, lists (data file, generated track), the
// line and its symlink, "DEVICE <path>" on standard output; then the
// protocol engine runs until SIGTERM/SIGINT/SIGHUP or a hang-up fault. On
// the way out the save file is written and the symlink removed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/gnu_options.h"
#include "line.h"
#include "lists.h"
#include "options.h"
#include "transcript.h"
#include "unit.h"

namespace {

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "trelkin-sim: %s\n", message.c_str());
  return code;
}

// Points link at target; an old symlink there is replaced, anything else is
// left alone and reported.
bool MakeLink(const std::string& link, const std::string& target, std::string& error) {
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = link + " exists and is not a symlink";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    error = "cannot create symlink " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Removes link only while it still points at target.
void RemoveLink(const std::string& link, const std::string& target) {
  char buf[4096];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  if (std::string(buf, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options o;
  std::string error;
  if (!sim::ParseOptions(argc, argv, o, error)) return Fail(error, 2);
  if (o.showHelp) {
    std::fputs(sim::UsageText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (o.showVersion) {
    std::printf("%s\n", trelkin::VersionLine("trelkin-sim").c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  sim::Transcript transcript;
  if (!o.transcript.empty() && !transcript.Open(o.transcript, error)) return Fail(error, 1);
  if (!o.timing.empty() && !transcript.OpenTiming(o.timing, error)) return Fail(error, 1);

  sim::Lists lists;
  if (!o.data.empty()) {
    std::string warnings;
    if (!sim::LoadLists(o.data, lists, warnings, error)) return Fail(error, 1);
    if (!warnings.empty()) std::fputs(warnings.c_str(), stderr);
  }
  if (o.trackPoints >= 0) lists.Of(sim::Kind::Track) = sim::MakeTrack(o.trackPoints);
  if (!o.save.empty() && !sim::SaveLists(o.save, lists, error)) return Fail(error, 1);

  if (!sim::InstallStopSignals(error)) return Fail(error, 1);
  sim::Line line;
  std::string device;
  if (!o.device.empty()) {
    if (!line.OpenTty(o.device, o.speed, error)) return Fail(error, 1);
    device = o.device;
  } else {
    if (!line.OpenPty(device, error)) return Fail(error, 1);
    if (!o.link.empty() && !MakeLink(o.link, device, error)) return Fail(error, 1);
  }
  transcript.Note("unit ready on " + device + " at " + std::to_string(o.speed) + " bps; " +
                  std::to_string(lists.Of(sim::Kind::Waypoint).size()) + " waypoints, " +
                  std::to_string(lists.Of(sim::Kind::Route).size()) + " route sentences, " +
                  std::to_string(lists.Of(sim::Kind::Track).size()) + " track points");
  std::printf("DEVICE %s\n", device.c_str());
  std::fflush(stdout);

  sim::Unit unit(o, lists, line, transcript);
  unit.Run();
  line.HangUp();

  int code = 0;
  if (!o.save.empty() && !sim::SaveLists(o.save, lists, error)) {
    transcript.Note(error);
    std::fprintf(stderr, "trelkin-sim: %s\n", error.c_str());
    code = 1;
  }
  if (!o.link.empty()) RemoveLink(o.link, device);
  transcript.Note(unit.HungUp() ? "stopped after hang-up" : "stopped");
  return code;
}
