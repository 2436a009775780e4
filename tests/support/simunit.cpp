/*
 * Runs the simulated unit as a child process and reads back what it logged. Start builds the
 * command line, launches the child and waits until its device link can be used. Transcript calls
 * Sync to bring the log up to date and then parses the file, and Received and Sent filter its
 * result. running_ ties the calls together: Start sets it, Stop clears it, and Sync does nothing
 * without it. IniForDevice needs no unit and only builds settings text.
 */
#include "support/simunit.h"

#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <sstream>

#include "support/wait.h"

namespace testing_support {

namespace {

bool NamesSpeed(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--speed" || a.rfind("--speed=", 0) == 0) return true;
  return false;
}

// Leading blanks and letter case do not matter: "\tspeed=4800" counts, while "; Speed=4800" does
// not, because its first six characters are "; Spee".
bool HasSpeedLine(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) continue;
    std::string key = line.substr(i, 6);
    for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "SPEED=") return true;
  }
  return false;
}

// Keeps the next section or key from being glued to the caller's last line; empty text stays
// empty, so no blank line appears.
std::string WithLineEnd(const std::string& text) {
  if (text.empty() || text.back() == '\n') return text;
  return text + "\r\n";
}

}  // namespace

SimUnit::~SimUnit() { Stop(); }

bool SimUnit::Start(const TempDir& dir, const std::vector<std::string>& args) {
  if (running_) Stop();
  std::string link = dir.File("gps");
  transcript_ = dir.File("sim-transcript.txt");
  RunOptions o;
  o.args = {"--link", link, "--transcript", transcript_};
  if (!NamesSpeed(args)) o.args.insert(o.args.end(), {"--speed", "115200"});
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.cwd = dir.path();
  if (!child_.Start(TRELKIN_SIM_BINARY, o)) return false;
  running_ = true;
  // Both signs are needed. The DEVICE line counts only with its newline, since output may be read
  // halfway through a line, and lstat looks at the link itself rather than at what it points to.
  const bool ready = Eventually(
      [&] {
        const std::string out = child_.OutputSoFar();
        const auto pos = out.find("DEVICE ");
        struct stat st;
        return pos != std::string::npos && out.find('\n', pos) != std::string::npos && lstat(link.c_str(), &st) == 0;
      },
      std::chrono::seconds(5));
  if (!ready) {
    // running_ is already true here, so Stop really ends the child that never became ready.
    Stop();
    return false;
  }
  device_ = link;
  return true;
}

RunResult SimUnit::Stop() {
  if (!running_) return {};
  // Cleared first, so a second Stop, or the destructor after an explicit Stop, returns an empty
  // result without signalling again.
  running_ = false;
  child_.Signal(SIGTERM);
  return child_.Wait(std::chrono::milliseconds(10000));
}

void SimUnit::Sync() const {
  if (!running_) return;
  // Each request waits for a number of its own, so the note of an earlier sync cannot satisfy it.
  // The newline in the search keeps "sync 1" from matching "sync 12".
  const long want = ++syncs_;
  const std::string note = "sync " + std::to_string(want);
  child_.Signal(SIGUSR1);
  Eventually(
      [&] {
        const std::string text = ReadFile(transcript_);
        // A unit that has stopped (hang-up fault) answers no more requests.
        return text.find(" -- " + note + "\n") != std::string::npos || text.find(" -- stopped") != std::string::npos;
      },
      std::chrono::seconds(3));
}

std::vector<TranscriptEntry> SimUnit::Transcript() const {
  Sync();
  std::vector<TranscriptEntry> out;
  std::istringstream in(ReadFile(transcript_));
  std::string line;
  while (std::getline(in, line)) {
    // For "0.012345 TX abc" a is 8 and b is 11, which gives the time 0.012345, dir "TX" and text
    // "abc". Without a second blank, dir takes the rest and text is empty.
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    size_t b = line.find(' ', a + 1);
    TranscriptEntry e;
    try {
      e.time = std::stod(line.substr(0, a));
    } catch (...) {
      // A line that does not begin with a number is no entry and is passed over.
      continue;
    }
    e.dir = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    e.text = b == std::string::npos ? "" : line.substr(b + 1);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> SimUnit::Received() const {
  std::vector<std::string> out;
  for (const auto& e : Transcript())
    if (e.dir == "RX") out.push_back(e.text);
  return out;
}

std::vector<std::string> SimUnit::Sent() const {
  std::vector<std::string> out;
  for (const auto& e : Transcript())
    if (e.dir == "TX") out.push_back(e.text);
  return out;
}

std::string IniForDevice(const std::string& device, const std::string& general,
                         const std::string& com1Extra) {
  std::string ini = "[General]\r\n" + WithLineEnd(general) + "[COM1]\r\nDevice=" + device + "\r\n";
  if (!HasSpeedLine(com1Extra)) ini += "Speed=115200\r\n";
  return ini + WithLineEnd(com1Extra);
}

}  // namespace testing_support
