// Telling the pages what changed, for the Server-Sent Events stream.
//
// How this works: the jobs and the settings bump a version number when
// they change (a job's own number, or the one of the server's state); each
// page's stream keeps the numbers it has sent and blocks on a condition
// variable until one moves, then sends what changed. A stream sends at most
// ten times a second (it waits out the rest of a tenth after each send, so
// a backup's hundreds of progress events a second become ten messages), and
// a comment line every half minute when nothing happens, so a page that
// went away is noticed and its connection freed; sooner when a new page
// finds every stream taken and asks them all to look (Probe). Nothing wakes
// otherwise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace trelkin {

class EventHub {
 public:
  struct Seen {
    uint64_t state = 0;
    std::map<std::string, uint64_t> jobs;
    uint64_t probe = 0;
  };
  enum class Wake { Changed, Quiet, Stopped };

  void JobChanged(const std::string& id);
  void StateChanged();
  // Asks every stream to look whether its page is still there: it wakes
  // as for a change, with its seen probe moved on.
  void Probe();
  // Ends every stream's wait for good.
  void Stop();

  // Waits until notBefore, then until something moved past seen (Changed:
  // jobs and state say what, seen is brought up to date), the quiet time
  // passed (Quiet) or the hub stopped.
  Wake WaitForChange(Seen& seen, std::chrono::steady_clock::time_point notBefore, std::vector<std::string>& jobs,
                     bool& state);
  // What a new stream has not seen: everything there is now.
  Seen Now() const;

  static constexpr std::chrono::milliseconds kMinInterval{100};
  static constexpr std::chrono::seconds kQuiet{30};

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Ends a stream's pause early; the changes do not, so that a pausing
  // stream sleeps through a backup's hundreds of progress events a second.
  std::condition_variable stopping_;
  uint64_t state_ = 1;
  std::map<std::string, uint64_t> jobs_;
  uint64_t probe_ = 0;
  bool stopped_ = false;
};

}  // namespace trelkin
