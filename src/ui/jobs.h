// The jobs that talk to the unit: identify, find my unit, back up, restore.
//
// How this works: each job runs trelkin as a child (never a shell), on a
// thread of its own that blocks reading the child's event pipe and applies
// each event to the job's record (job_record.h); the page learns of every
// change through the event hub. The child's output and errors go to a file
// of its own (platform seam), whose end is read once it has ended: nothing
// fills up, and the child can still write them after this program died. A
// job holds its device from its
// start to its end: a second job for the same device is refused as busy
// (find my unit asks every device, so it holds them all). A failing or
// crashing child ends its job as failed, with its message and a hint in
// plain words; the server goes on.
//
// Cancel breaks the child the way a user break does (platform seam), so it
// switches the unit out of its modes and keeps the old backup; a child that
// has not ended half a minute after that is killed, which one watchdog
// thread waits for without waking before. Shutdown cancels every job and
// waits for them, bounded. The lifeline ends the children cleanly if this
// program dies without a shutdown; their console still takes their last
// words then, which their clean-up needs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "ui/event_hub.h"
#include "ui/file_store.h"
#include "ui/job_record.h"
#include "ui/library.h"
#include "ui/restore_file.h"
#include "ui/settings_store.h"

namespace trelkin {

struct Programs {
  std::string trelkin;
  std::string gpx;
};

// The answer to a request that starts a job.
struct JobStart {
  int status = 200;  // HTTP status: 200 started, 400, 404, 409 (busy, exists), 500, 503
  std::string error;  // the error code for the page ("busy", "exists", ...)
  std::string message;
  std::string id;
};

class Jobs {
 public:
  Jobs(Programs programs, Library& library, SettingsStore& settings, FileStore& files, EventHub& hub);
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  JobStart Identify();
  JobStart Find();
  // lists: any of waypoints, routes, track.
  JobStart Backup(const std::vector<std::string>& lists, const std::string& file, bool overwrite);
  // No choice: the whole file.
  JobStart Restore(const std::string& file, const std::optional<RestoreChoice>& choice, bool check);

  bool Cancel(const std::string& id);
  std::optional<OrderedJson> Get(const std::string& id) const;
  OrderedJson All() const;
  // The unit that answered last, or null.
  OrderedJson Unit() const;

  // Cancels every job, waits up to bound for them to end, then kills what
  // still runs; no job starts afterwards.
  void Shutdown(std::chrono::milliseconds bound);

  static constexpr std::chrono::seconds kCancelGrace{30};

 private:
  // A job's request: set before its thread starts, read only by it.
  struct BackupRequest {
    std::vector<std::string> lists;
    bool overwrite = false;
  };
  struct RestoreRequest {
    std::optional<RestoreChoice> choice;
    bool check = false;
  };

  struct Job {
    JobRecord record;
    BackupRequest backup;
    RestoreRequest restore;
    ChildProcess* child = nullptr;  // the child running now, owned by the job's thread
    std::vector<std::string> claims;
    JobClock::time_point cancelAt{};
    bool finished = false;
    std::thread thread;
  };
  using JobPtr = std::shared_ptr<Job>;

  struct ChildRunResult {
    bool started = false;
    ChildExit exit;
    std::string output;  // the end of standard output and errors
  };

  // Under mutex_: whether a job holds the claim (a device's key, or any).
  bool Taken(const std::string& claim) const;
  static JobStart BusyAnswer();
  // Under mutex_: a new job holding claims, or null with answer set.
  JobPtr NewJob(JobKind kind, const std::string& device, const std::vector<std::string>& claims, JobStart& answer);
  void Launch(const JobPtr& job, void (Jobs::*body)(Job&));
  void RunIdentify(Job& job);
  void RunFind(Job& job);
  void RunBackup(Job& job);
  void RunRestore(Job& job);
  ChildRunResult RunTrelkin(Job& job, std::vector<std::string> args, const std::string& folder,
                            const std::string& input,
                            const std::vector<std::pair<std::string, std::string>>& environment = {});
  void Finish(Job& job, const ChildRunResult& run, const std::string& failure = "");
  void Watch();
  void Changed(const Job& job);

  const Programs programs_;
  Library& library_;
  SettingsStore& settings_;
  FileStore& files_;
  EventHub& hub_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a job ended or was cancelled
  std::map<std::string, JobPtr> jobs_;
  std::vector<std::string> order_;  // ids, oldest first
  std::map<std::string, std::string> claims_;  // device -> job id
  OrderedJson unit_;
  uint64_t nextId_ = 1;
  bool stopping_ = false;
  bool watchdogStop_ = false;
  std::thread watchdog_;
};

// The key under which a device is held: the name it finally stands for.
std::string DeviceKey(const std::string& device);

}  // namespace trelkin
