// Size: a track of 100,000 points backed up and restored needs no more
// memory at its peak than one of 1,000 points. Each program run is measured
// by the kernel's peak resident size (wait4) in a small launcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_support.h"
#include "support/sanitized.h"

namespace fault_test {
namespace {

using testing_support::kSanitized;

struct Measured {
  int exitCode = -1;
  long peakKb = 0;
};

// Runs the installed program in its folder through the small launcher that
// measures it, with no input.
Measured RunMeasured(const Bench& rig, const std::vector<std::string>& args) {
  std::vector<std::string> all = {rig.exe};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = testing_support::RunProgram(TRELKIN_PEAKRSS_BINARY, rig.Options(all));
  Measured m;
  m.exitCode = r.exitCode;
  const std::size_t at = r.err.rfind("PEAK_KB ");
  if (at != std::string::npos) m.peakKb = std::stol(r.err.substr(at + 8));
  return m;
}

// Sentences of a track in a file and their bytes with line ends, counted
// without holding the file.
struct TrackCount {
  long sentences = 0;
  std::uintmax_t bytes = 0;
};
TrackCount TrackSentences(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  TrackCount n;
  while (std::getline(in, line)) {
    if (line.rfind("$PMGNTRK,", 0) != 0) continue;
    ++n.sentences;
    n.bytes += line.size() + 1;
  }
  return n;
}

struct Peaks {
  long backupKb = 0, restoreKb = 0;
};

// Backs up a track of points from one unit (with the handshake, so an
// unpaced line loses nothing) and restores the file into a fresh one;
// checks both ran whole.
Peaks BackupAndRestore(long points) {
  Peaks p;
  Bench source;
  EXPECT_TRUE(source.Start({"--track-points", std::to_string(points), "--speed", "0"}));
  const Measured backup = RunMeasured(source, {"bt", "track.wpt", "-hs"});
  EXPECT_EQ(backup.exitCode, 0);
  const TrackCount track = TrackSentences(source.dir.File("track.wpt"));
  EXPECT_EQ(track.sentences, points);

  Bench target;
  EXPECT_TRUE(target.Start({"--save", target.dir.File("unit.wpt"), "--speed", "0"}));
  std::filesystem::copy_file(source.dir.File("track.wpt"), target.dir.File("track.wpt"));
  const Measured restore = RunMeasured(target, {"r", "track.wpt"});
  EXPECT_EQ(restore.exitCode, 0);
  // The unit keeps the track alone, line for line: its file is complete
  // when it has the track's size.
  std::error_code ec;
  EXPECT_TRUE(Eventually([&] { return std::filesystem::file_size(target.dir.File("unit.wpt"), ec) >= track.bytes; },
                         std::chrono::milliseconds(60000)));
  EXPECT_EQ(TrackSentences(target.dir.File("unit.wpt")).sentences, points);
  p.backupKb = backup.peakKb;
  p.restoreKb = restore.peakKb;
  return p;
}

TEST(FaultSize, AHundredThousandPointTrackNeedsNoMoreMemoryThanAThousand) {
  // Under the sanitizers the peak says nothing about the program, and the
  // long transfer would only cost time.
  if (kSanitized) GTEST_SKIP() << "peak memory is not comparable under the sanitizers";
  const Peaks small = BackupAndRestore(1000);
  const Peaks large = BackupAndRestore(100000);
  RecordProperty("backup_peak_kb_1000", std::to_string(small.backupKb));
  RecordProperty("backup_peak_kb_100000", std::to_string(large.backupKb));
  RecordProperty("restore_peak_kb_1000", std::to_string(small.restoreKb));
  RecordProperty("restore_peak_kb_100000", std::to_string(large.restoreKb));
  std::printf("peak kB, 1,000 / 100,000 points: backup %ld / %ld, restore %ld / %ld\n", small.backupKb,
              large.backupKb, small.restoreKb, large.restoreKb);
  // A tenth for the noise of the allocator and the loader is allowed;
  // memory that grew with the data would be a hundredfold.
  EXPECT_LE(large.backupKb, small.backupKb + small.backupKb / 10);
  EXPECT_LE(large.restoreKb, small.restoreKb + small.restoreKb / 10);
}

}  // namespace
}  // namespace fault_test
