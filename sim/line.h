// The unit's end of the serial line: a pseudo-terminal master, or a real tty
// opened raw at a given speed (for a null-modem cable to a second port).
//
// OpenPty makes the pseudo-terminal, sets its slave side raw before anyone
// else opens it (so nothing is echoed or cooked) and keeps a slave
// descriptor open for the unit's whole life: the host may close and reopen
// the device any number of times without hanging up the master. A host that
// takes the device exclusively (TIOCEXCL) would lock the next host out,
// because the unit's own descriptor keeps the terminal open; the unit clears
// that lock whenever a host closes the device (watched with inotify where
// available, otherwise on a short idle timer).
//
// Every wait is one poll() on the line, the stop-signal pipe and the close
// watcher, bounded by a deadline on the monotonic clock; EINTR restarts it.
// SIGTERM, SIGINT and SIGHUP only set the stop flag and wake the poll.
// SIGUSR1 asks for a sync: the next wait reports it, and the unit then reads
// everything the host has written so far before it notes the sync in its
// transcript (tests use it to know the unit has seen a finished run's bytes).
#pragma once

#include <chrono>
#include <string>

namespace sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
inline constexpr TimePoint kForever = TimePoint::max();

// Catches SIGTERM, SIGINT and SIGHUP (stop flag) and SIGUSR1 (sync),
// ignores SIGPIPE.
bool InstallStopSignals(std::string& error);
bool StopRequested();
// True once for each sync request.
bool TakeSyncRequest();

class Line {
 public:
  enum class Event { Deadline, Readable, Writable, Stop, Gone, Sync };

  Line() = default;
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  bool OpenPty(std::string& devicePath, std::string& error);
  bool OpenTty(const std::string& path, long speed, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }

  // Blocks until the deadline, input, room to write (when wantWrite), a stop
  // signal or the loss of the line.
  Event Wait(TimePoint deadline, bool wantWrite);
  // Appends what can be read now; false when the line is gone.
  bool ReadAvailable(std::string& into);
  // Writes up to n bytes without blocking: bytes written, 0 when the line
  // cannot take more now, -1 when it is gone.
  long WriteSome(const char* bytes, size_t n);
  // Waits (up to limit) until the host has read everything written.
  void Drain(std::chrono::milliseconds limit);
  // Closes the line for good: the host sees the device vanish.
  void HangUp();

 private:
  void ClearExclusive();
  void HandleCloseWatch();
  int fd_ = -1;     // master, or the tty
  int slave_ = -1;  // the unit's own slave descriptor (pty only)
  int watch_ = -1;  // inotify descriptor watching the slave for closes
  bool pty_ = false;
};

}  // namespace sim
