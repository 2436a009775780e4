// The simulated unit as a test fixture: starts trelkin-sim on a
// pseudo-terminal inside a temporary folder, gives its device path, stops it
// and reads its transcript.
//
// Transcript lines (written by trelkin-sim --transcript FILE):
//   <seconds since start, 6 decimals> RX <sentence as received, no CR LF>
//   <seconds since start, 6 decimals> TX <sentence as sent, no CR LF>
//   <seconds since start, 6 decimals> -- <note>
// Seconds come from the monotonic clock. An RX line is stamped when the
// sentence's line end arrived, a TX line when its first byte went out (so
// the time between a TX line and the next sentence is the line time).
// Sentences are as they travelled: RX without control characters, TX with
// whatever faults or quirks the options applied. Notes are lower-case
// phrases such as "handshake mode on", "sending again", "giving up after
// 10 sends", "line hung up after 3 list sentences", "stopped".
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

struct TranscriptEntry {
  double time = 0;
  std::string dir;   // "RX" (from the host), "TX" (to the host), "--" (note)
  std::string text;
};

class SimUnit {
 public:
  SimUnit() = default;
  ~SimUnit();
  // Starts trelkin-sim with --link dir/gps --transcript dir/sim-transcript.txt
  // plus args (and --speed 115200 unless args name a speed); returns false
  // if the device did not appear within 5 s.
  bool Start(const TempDir& dir, const std::vector<std::string>& args = {});
  const std::string& device() const { return device_; }
  // Stops the unit (SIGTERM, then waits); returns its result.
  RunResult Stop();
  // The transcript as the unit has written it so far. While the unit runs,
  // it is first asked to read everything the host has written (a sync), so
  // a finished trelkin run's last sentences are always in it.
  std::vector<TranscriptEntry> Transcript() const;
  // Sentences received from the host, in order.
  std::vector<std::string> Received() const;
  // Sentences the unit sent, in order.
  std::vector<std::string> Sent() const;
  const std::string& transcriptPath() const { return transcript_; }

 private:
  void Sync() const;
  mutable Child child_;
  mutable long syncs_ = 0;
  bool running_ = false;
  std::string device_, transcript_;
};

// Settings file text whose [COM1] names device; extra lines go into
// [General] and [COM1]. Speed defaults to 115200 unless com1Extra sets it.
std::string IniForDevice(const std::string& device, const std::string& general = "",
                         const std::string& com1Extra = "");

}  // namespace testing_support
