// Recorded runs replayed byte for byte: a backup of the sample unit, its
// restore into an empty unit, the identification, and both transfers with
// the handshake. Each run's console output, exit code, written file and the
// unit's transcript are compared with the files in tests/e2e/golden/<run>/.
//
// Only what differs from one run to the next is normalised: the date in the
// backup's header lines, the durations shown, the unit's pseudo-terminal and the
// transcript's timestamps; sentences keep their order, and so do notes. The
// test's own transcript syncs are dropped.
//
// TRELKIN_GOLDEN_RECORD=1 writes the files instead of comparing; do that
// only when a change of behaviour is intended, and review the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2erig.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::E2eRig;

const std::string kGoldenDir = TRELKIN_SOURCE_DIR "/tests/e2e/golden/";
const std::string kSample = TRELKIN_SOURCE_DIR "/sim/data/sample.wpt";
// The date put back into the recorded backup when it is restored.
const std::string kRestoreDate = "Tue, 22.12.2026";

struct GoldenRun {
  const char* name;
  bool sampleUnit;               // the unit holds the sample data; else it starts empty and saves
  std::vector<std::string> args;
  bool restoresBackup;           // the recorded "ba" backup is put in the folder as backup.wpt
  const char* writtenFile;       // the file the run leaves: trelkin's backup or the unit's lists
};

void PrintTo(const GoldenRun& run, std::ostream* os) { *os << run.name; }

std::vector<GoldenRun> Runs() {
  return {
      {"ba", true, {"ba", "backup.wpt", "-yes"}, false, "backup.wpt"},
      {"r", false, {"r", "backup.wpt"}, true, "restored.wpt"},
      {"i", true, {"i"}, false, nullptr},
      {"ba-hs", true, {"ba", "backup.wpt", "-yes", "-hs"}, false, "backup.wpt"},
      {"r-hs", false, {"r", "backup.wpt", "-hs"}, true, "restored.wpt"},
  };
}

// One line (with its line end) with the date and the durations replaced.
std::string NormalisedLine(std::string line) {
  const std::size_t body = std::min(line.find_first_of("\r\n"), line.size());
  // "; WAYPOINT backup created by Trelkin 1.00ß on Tue, 22.12.2026"
  if (line.find("backup created by Trelkin ") < body) {
    const std::size_t on = line.rfind(" on ", body);
    if (on != std::string::npos) line.replace(on + 4, body - (on + 4), "<DATE>");
  }
  // "Total Time:        1.922s." and "Time to answer:        0.000s"
  for (const std::string label : {"Total Time:", "Time to answer:"}) {
    const std::size_t at = line.find(label);
    if (at == std::string::npos) continue;
    const std::size_t from = at + label.size();
    std::size_t to = from;
    while (to < line.size() && (line[to] == ' ' || line[to] == '.' || (line[to] >= '0' && line[to] <= '9'))) ++to;
    line.replace(from, to - from, " <TIME>");
  }
  return line;
}

std::string Normalised(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    out += NormalisedLine(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// The transcript without timestamps and without the test's syncs. The unit
// stamps a sentence from the host when it reads it and notes what it did
// once it has acted on it, so when several sentences arrive in one read the
// notes on the first come after all of them, and otherwise between them.
// So a note that follows a sentence from the host is moved to just before
// the unit's next sentence; notes keep their order among themselves.
std::string NormalisedTranscript(const std::string& raw) {
  std::istringstream in(raw);
  std::string line, out, deferred;
  bool afterRx = false;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    std::string rest = space == std::string::npos ? line : line.substr(space + 1);
    if (rest.rfind("-- sync ", 0) == 0) continue;
    static const std::string kReady = "-- unit ready on ";
    if (rest.rfind(kReady, 0) == 0)
      rest.replace(kReady.size(), rest.find(' ', kReady.size()) - kReady.size(), "<DEVICE>");
    rest += "\n";
    if (rest.rfind("-- ", 0) == 0) {
      (afterRx ? deferred : out) += rest;
      continue;
    }
    if (rest.rfind("TX ", 0) == 0) {
      out += deferred;
      deferred.clear();
    }
    afterRx = rest.rfind("RX ", 0) == 0;
    out += rest;
  }
  return out + deferred;
}

struct Outcome {
  std::string out, err, exit, transcript, written;
};

Outcome Play(const GoldenRun& run) {
  E2eRig rig;
  std::vector<std::string> simArgs;
  if (run.sampleUnit)
    simArgs = {"--data", kSample};
  else
    simArgs = {"--save", rig.dir.File("restored.wpt")};
  EXPECT_TRUE(rig.Start(simArgs));
  if (run.restoresBackup) {
    std::string backup = ReadFile(kGoldenDir + "ba/backup.wpt");
    for (std::size_t at; (at = backup.find("<DATE>")) != std::string::npos;) backup.replace(at, 6, kRestoreDate);
    rig.dir.Write("backup.wpt", backup);
  }
  const RunResult r = rig.Run(run.args);
  EXPECT_FALSE(r.timedOut);
  rig.sim.Transcript();  // a sync: everything the program sent is in the transcript
  rig.sim.Stop();
  Outcome o;
  o.out = Normalised(r.out);
  o.err = Normalised(r.err);
  o.exit = std::to_string(r.exitCode) + "\n";
  o.transcript = NormalisedTranscript(ReadFile(rig.sim.transcriptPath()));
  if (run.writtenFile) o.written = Normalised(rig.dir.Read(run.writtenFile));
  return o;
}

// The first line where two texts part, with its number, for a readable failure.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "texts differ only in their last line end";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(n) + ":\n  recorded: " + (ha ? la : "<end>") + "\n  now:      " +
             (hb ? lb : "<end>");
  }
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  ASSERT_TRUE(f.good()) << path;
}

class Golden : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(Golden, ReplaysByteForByte) {
  const GoldenRun& run = GetParam();
  const bool record = std::getenv("TRELKIN_GOLDEN_RECORD") != nullptr;
  const Outcome o = Play(run);
  const std::string dir = kGoldenDir + run.name + "/";
  std::vector<std::pair<std::string, const std::string*>> files = {
      {"stdout.txt", &o.out}, {"stderr.txt", &o.err}, {"exit.txt", &o.exit}, {"transcript.txt", &o.transcript}};
  if (run.writtenFile) files.emplace_back(run.writtenFile, &o.written);
  for (const auto& [file, text] : files) {
    if (record) {
      std::filesystem::create_directories(dir);
      WriteFile(dir + file, *text);
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(dir + file)) << dir << file << " is missing";
    const std::string want = ReadFile(dir + file);
    EXPECT_TRUE(want == *text) << dir << file << " " << FirstDifference(want, *text);
  }
}

std::string RunName(const ::testing::TestParamInfo<GoldenRun>& info) {
  std::string name = info.param.name;
  for (auto& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden, ::testing::ValuesIn(Runs()), RunName);

}  // namespace
