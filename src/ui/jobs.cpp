/*
 * Runs the jobs that use the unit, each on a thread of its own that starts trelkin as a child. A
 * request method checks its input, then under mutex_ has NewJob register the job and its claims,
 * fills in the request and calls Launch last. The Run method on the new thread calls RunTrelkin as
 * often as it needs and ends through Finish, which settles the state and releases the claims.
 * mutex_ guards the job table, the claims, the changing parts of the records and the child
 * pointers. changed_ wakes both the watchdog and a waiting Shutdown.
 */
#include "ui/jobs.h"

#include <algorithm>

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/serial_devices.h"
#include "platform/settings_file.h"
#include "ui/child_run.h"
#include "ui/file_names.h"
#include "ui/hints.h"
#include "ui/private_folder.h"

namespace trelkin {

namespace {

// Counts finished jobs only; running ones are never dropped.
constexpr std::size_t kFinishedKept = 50;
constexpr std::size_t kOutputKept = 8 * 1024;
constexpr std::size_t kMaxBackupBytes = 512u * 1024 * 1024;
constexpr const char* kAnyDevice = "*";
// A unit that does not answer within this is not the one: find asks each
// device this long instead of the settings' full time-out.
constexpr const char* kFindTimeout = "-timeout=3";

const char* CommandFor(const std::string& list) {
  return list == "waypoints" ? "bw" : list == "routes" ? "br" : "bt";
}

bool Succeeded(const ChildExit& exit) { return exit.normal && exit.code == 0; }

}  // namespace

// A link and the device it leads to give the same key, so two names cannot get round a claim. A
// name that cannot be resolved is its own key.
std::string DeviceKey(const std::string& device) {
  std::string target;
  return ResolveLinks(device, target) && !target.empty() ? target : device;
}

Jobs::Jobs(Programs programs, Library& library, SettingsStore& settings, FileStore& files, EventHub& hub)
    : programs_(std::move(programs)), library_(library), settings_(settings), files_(files), hub_(hub) {
  // Started in the body, when the members that Watch uses have all been constructed.
  watchdog_ = std::thread([this] { Watch(); });
}

Jobs::~Jobs() {
  // The job threads must be gone before the members they use are destroyed. The watchdog stops
  // after them, so it still serves cancelled jobs during the wait.
  Shutdown(std::chrono::seconds(10));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the change cannot fall between Watch's test of the flag and its wait,
    // where the wake-up would be lost.
    watchdogStop_ = true;
  }
  changed_.notify_all();
  watchdog_.join();
}

// The claim "*" clashes with every other one in both directions: it is refused while anything is
// held, and while it is held everything else is refused.
bool Jobs::Taken(const std::string& claim) const {
  if (claim == kAnyDevice) return !claims_.empty();
  return claims_.count(claim) != 0 || claims_.count(kAnyDevice) != 0;
}

JobStart Jobs::BusyAnswer() { return {409, "busy", "Another job is using the unit. Wait until it has ended, or cancel it.", ""}; }

Jobs::JobPtr Jobs::NewJob(JobKind kind, const std::string& device, const std::vector<std::string>& claims,
                          JobStart& answer) {
  // Tested under the lock in which Shutdown sets it, so no job can be added after Shutdown has
  // gone through the table.
  if (stopping_) {
    answer = {503, "quitting", "Trelkin is shutting down.", ""};
    return nullptr;
  }
  for (const std::string& claim : claims) {
    if (Taken(claim)) {
      answer = BusyAnswer();
      return nullptr;
    }
  }
  // Finished jobs beyond the ones kept go; their threads have ended.
  std::size_t finished = 0;
  for (const std::string& id : order_) finished += jobs_.at(id)->finished;
  // Goes from the oldest on and stops at 49 finished jobs: with 50 finished, one goes. Running
  // jobs are stepped over.
  for (auto it = order_.begin(); it != order_.end() && finished >= kFinishedKept;) {
    const JobPtr& old = jobs_.at(*it);
    if (!old->finished) {
      ++it;
      continue;
    }
    // A thread still reads its Job after setting finished, to send its last notices, so it is
    // joined before the Job is erased. The join happens with mutex_ held, so nothing a Run method
    // does after Finish may take that lock.
    if (old->thread.joinable()) old->thread.join();
    jobs_.erase(*it);
    it = order_.erase(it);
    --finished;
  }
  auto job = std::make_shared<Job>();
  job->record.id = std::to_string(nextId_++);
  job->record.kind = kind;
  job->record.device = device;
  job->record.started = JobClock::now();
  job->claims = claims;
  for (const std::string& claim : claims) claims_[claim] = job->record.id;
  jobs_[job->record.id] = job;
  order_.push_back(job->record.id);
  answer = {200, "", "", job->record.id};
  return job;
}

// Call it with mutex_ held and after the request and the record's file and lists are filled in,
// because the thread reads some of these without the lock. The raw pointer stays good because
// jobs_ keeps the Job until its thread has been joined.
void Jobs::Launch(const JobPtr& job, void (Jobs::*body)(Job&)) {
  Job* raw = job.get();
  raw->thread = std::thread([this, raw, body] { (this->*body)(*raw); });
  hub_.JobChanged(raw->record.id);
}

JobStart Jobs::Identify() {
  ConnectionSettings settings;
  std::string why;
  if (!settings_.Load(settings, why)) return {500, "settings", why, ""};
  JobStart answer;
  std::lock_guard<std::mutex> lock(mutex_);
  JobPtr job = NewJob(JobKind::Identify, settings.device, {DeviceKey(settings.device)}, answer);
  if (job) Launch(job, &Jobs::RunIdentify);
  return answer;
}

JobStart Jobs::Find() {
  JobStart answer;
  std::lock_guard<std::mutex> lock(mutex_);
  // This claim needs every device free, so one running job is enough to refuse the search.
  JobPtr job = NewJob(JobKind::Find, "", {kAnyDevice}, answer);
  if (job) Launch(job, &Jobs::RunFind);
  return answer;
}

JobStart Jobs::Backup(const std::vector<std::string>& lists, const std::string& file, bool overwrite) {
  std::string why;
  if (!PlainFileName(file, {".wpt"}, why)) return {400, "name", why, ""};
  std::vector<std::string> wanted;
  // Going through the fixed names gives a fixed order and drops duplicates: track, waypoints,
  // track becomes waypoints, track. RunBackup chooses its command by the number of lists, so each
  // must appear once.
  for (const char* name : {"waypoints", "routes", "track"})
    if (std::find(lists.begin(), lists.end(), name) != lists.end()) wanted.push_back(name);
  for (const std::string& l : lists)
    if (std::find(wanted.begin(), wanted.end(), l) == wanted.end())
      return {400, "lists", "Unknown list " + l + ": choose waypoints, routes or track.", ""};
  if (wanted.empty()) return {400, "lists", "Choose at least one list to back up.", ""};
  ConnectionSettings settings;
  if (!settings_.Load(settings, why)) return {500, "settings", why, ""};
  JobStart answer;
  std::lock_guard<std::mutex> lock(mutex_);
  // NewJob tests the claim again, but testing here first makes a held device answer busy before
  // the library is looked at. Otherwise a file that the running job has just made could give
  // "exists" instead.
  if (Taken(DeviceKey(settings.device))) return BusyAnswer();
  if (!overwrite && NameExists(library_.PathOf(file)))
    return {409, "exists", file + " exists already in the library. Choose another name, or overwrite it.", ""};
  if (!library_.Ensure(why)) return {500, "library", why, ""};
  JobPtr job = NewJob(JobKind::Backup, settings.device, {DeviceKey(settings.device)}, answer);
  if (!job) return answer;
  // The thread does not exist yet, so the record can still be completed before Launch.
  job->record.file = file;
  for (const std::string& l : wanted) {
    ListProgress list;
    list.name = l;
    job->record.lists.push_back(list);
  }
  job->backup = {wanted, overwrite};
  Launch(job, &Jobs::RunBackup);
  return answer;
}

JobStart Jobs::Restore(const std::string& file, const std::optional<RestoreChoice>& choice, bool check) {
  std::string why;
  if (!PlainFileName(file, {".wpt"}, why)) return {400, "name", why, ""};
  ConnectionSettings settings;
  if (!settings_.Load(settings, why)) return {500, "settings", why, ""};
  JobStart answer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (Taken(DeviceKey(settings.device))) return BusyAnswer();
  if (!NameExists(library_.PathOf(file))) return {404, "missing", "There is no backup " + file + " in the library.", ""};
  JobPtr job = NewJob(JobKind::Restore, settings.device, {DeviceKey(settings.device)}, answer);
  if (!job) return answer;
  job->record.file = file;
  job->restore = {choice, check};
  Launch(job, &Jobs::RunRestore);
  return answer;
}

bool Jobs::Cancel(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  Job& job = *it->second;
  // A second cancel changes nothing, so it cannot put off the kill by moving cancelAt. The answer
  // is true for any known job, even a finished one.
  if (!job.finished && !job.record.cancelRequested) {
    job.record.cancelRequested = true;
    job.cancelAt = JobClock::now();
    // Without a child there is nothing to break yet; RunTrelkin looks at cancelRequested as soon
    // as it has one.
    if (job.child != nullptr) job.child->Break();
    changed_.notify_all();
  }
  return true;
}

std::optional<OrderedJson> Jobs::Get(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return JobJson(it->second->record, JobClock::now());
}

OrderedJson Jobs::All() const {
  std::lock_guard<std::mutex> lock(mutex_);
  OrderedJson all = OrderedJson::array();
  const auto now = JobClock::now();
  // One moment for the whole list, so the elapsed times of running jobs agree with each other.
  for (const std::string& id : order_) all.push_back(JobJson(jobs_.at(id)->record, now));
  return all;
}

OrderedJson Jobs::Unit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unit_;
}

void Jobs::Shutdown(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  const auto now = JobClock::now();
  for (auto& [id, job] : jobs_) {
    // Jobs cancelled before keep their cancelAt and are not broken a second time.
    if (job->finished || job->record.cancelRequested) continue;
    job->record.cancelRequested = true;
    job->cancelAt = now;
    if (job->child != nullptr) job->child->Break();
  }
  changed_.notify_all();
  const auto allEnded = [this] {
    return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j.second->finished; });
  };
  // The wait gives up mutex_, which the job threads need in order to finish. After the bound the
  // children are killed, and the second wait has no limit because the threads must end before they
  // can be joined.
  if (!changed_.wait_for(lock, bound, allEnded)) {
    for (auto& [id, job] : jobs_)
      if (job->child != nullptr) job->child->Kill();
    changed_.wait(lock, allEnded);
  }
  // The threads are moved out under the lock and joined without it. A moved thread is no longer
  // joinable, so a second call, such as the destructor's after an earlier Shutdown, finds nothing
  // left to join.
  std::vector<std::thread> threads;
  for (auto& [id, job] : jobs_)
    if (job->thread.joinable()) threads.push_back(std::move(job->thread));
  lock.unlock();
  for (std::thread& t : threads) t.join();
}

// Sleeps until the earliest kill time among the cancelled jobs, or until notified when there is
// none. Each wake-up works the times out afresh, so an early or spurious one does no harm.
void Jobs::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!watchdogStop_) {
    std::optional<JobClock::time_point> next;
    const auto now = JobClock::now();
    for (auto& [id, job] : jobs_) {
      if (job->finished || !job->record.cancelRequested || job->child == nullptr) continue;
      // With a grace of 30 seconds, a job cancelled at second 100 is due at second 130.
      const auto due = job->cancelAt + kCancelGrace;
      if (due <= now) {
        // A killed child sets no next time, so the loop does not spin while the job's thread winds
        // up.
        job->child->Kill();
      } else if (!next || due < *next) {
        next = due;
      }
    }
    if (next) {
      changed_.wait_until(lock, *next);
    } else {
      changed_.wait(lock);
    }
  }
}

void Jobs::Changed(const Job& job) { hub_.JobChanged(job.record.id); }

// Runs one child to its end on the job's thread and blocks meanwhile, so it must be called without
// mutex_. If the child cannot be started, the result has started false and the reason is in the
// record's message, which Finish keeps.
Jobs::ChildRunResult Jobs::RunTrelkin(Job& job, std::vector<std::string> args, const std::string& folder,
                                      const std::string& input,
                                      const std::vector<std::pair<std::string, std::string>>& environment) {
  ChildRunResult run;
  ChildStart start;
  start.program = programs_.trelkin;
  start.arguments = std::move(args);
  start.folder = folder;
  start.environment = environment;
  start.events = true;
  start.lifeline = true;
  // trelkin must still write its last words, and switch the unit out of
  // its modes, when this program died: a console that outlives it.
  start.consoleFile = true;
  std::string error;
  std::unique_ptr<ChildProcess> child = StartChild(start, error);
  if (!child) {
    std::lock_guard<std::mutex> lock(mutex_);
    job.record.message = error;
    return run;
  }
  run.started = true;
  {
    // The pointer is published and the cancel flag tested in one locked section. A cancel before
    // it is seen here, and a later one finds the pointer, so neither gets lost. endEvent is
    // cleared because a job can run several children, and each must report its own end.
    std::lock_guard<std::mutex> lock(mutex_);
    job.child = child.get();
    job.record.endEvent = false;
    if (job.record.cancelRequested) child->Break();
  }
  if (!input.empty()) child->WriteInput(input);
  // Closed even when nothing was written, so a child that asks a question meets the end of its
  // input instead of waiting for an answer.
  child->CloseInput();

  LineSplitter splitter;
  const auto apply = [&](std::string_view line) {
    bool unit = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      unit = ApplyEvent(job.record, std::string(line), JobClock::now()) == "unit";
      // This copy outlives the job, so Unit can still answer after the job has been dropped from
      // the table.
      if (unit) unit_ = job.record.unit;
    }
    // The hub is told after the lock is released, once for each line, even one that changed
    // nothing.
    Changed(job);
    if (unit) hub_.StateChanged();
  };
  ReadToEnd(*child, ChildStream::Events, [&](std::string_view piece) { splitter.Feed(piece, apply); });
  splitter.Finish(apply);
  // The events can end before the process does, so the exit is waited for before the console's
  // tail is read.
  child->WaitUntil(std::nullopt, run.exit);
  run.output = child->ConsoleTail(kOutputKept);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the return, which destroys the child: Cancel, Shutdown and Watch use this
    // pointer under the lock and would otherwise reach a dead object.
    job.child = nullptr;
  }
  return run;
}

// The last step of every job. A failure text comes first, even over a child that succeeded, for
// instance when its file could not be put into the library. Next comes a child that never started,
// and only then does the exit decide.
void Jobs::Finish(Job& job, const ChildRunResult& run, const std::string& failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    JobRecord& r = job.record;
    r.ended = JobClock::now();
    if (!failure.empty()) {
      r.state = r.cancelRequested ? JobState::Cancelled : JobState::Failed;
      r.message = failure;
      // A hint set beforehand, as RunFind does, is kept. Without an exit code, -1 stands in for
      // it.
      if (r.hint.empty() && !r.cancelRequested) r.hint = HintFor(r.exitCode.value_or(-1), true, r.deviceHints);
    } else if (!run.started) {
      r.state = JobState::Failed;
      if (r.message.empty()) r.message = "trelkin could not be started.";
      r.hint = "Reinstall Trelkin: trelkin must be in the same folder as trelkin-ui.";
    } else {
      if (run.exit.normal) {
        r.exitCode = run.exit.code;
      } else {
        r.exitCode.reset();
      }
      // A child that still ended with code 0 after a cancel had completed its work, so the job
      // counts as done.
      const bool cancelled = r.cancelRequested && !Succeeded(run.exit);
      r.state = Succeeded(run.exit) ? JobState::Done : cancelled ? JobState::Cancelled : JobState::Failed;
      if (!r.endEvent && !Succeeded(run.exit)) {
        // No end reported: the child crashed, was killed, or reported
        // nothing; its last console line is the best account there is.
        const std::string last = LastLine(run.output);
        r.message = !run.exit.normal ? "trelkin ended unexpectedly" + (last.empty() ? std::string(".") : ": " + last)
                                     : last;
      }
      r.hint = HintFor(run.exit.code, run.exit.normal, r.deviceHints);
    }
    for (const std::string& claim : job.claims) {
      // Only a claim still entered under this job's id is released.
      const auto it = claims_.find(claim);
      if (it != claims_.end() && it->second == r.id) claims_.erase(it);
    }
    // Set in the same section as the state and the claims, so whoever sees the job finished also
    // sees its outcome and a free device. From here on NewJob may drop the job as soon as its
    // thread has ended.
    job.finished = true;
  }
  changed_.notify_all();
  Changed(job);
}

void Jobs::RunIdentify(Job& job) { Finish(job, RunTrelkin(job, {"i"}, "", "")); }

// Asks the devices one after another, each with a child of its own, until one answers, then saves
// that device in the settings. All the runs share one record, so what the last one left is cleared
// before the next.
void Jobs::RunFind(Job& job) {
  ChildRunResult last;
  std::string failure;
  ConnectionSettings settings;
  std::string why;
  if (!settings_.Load(settings, why)) {
    Finish(job, last, why);
    return;
  }
  // The configured device first, then the others the system has, each once.
  std::vector<std::string> devices = {settings.device};
  // Compared by key, so a device that is listed under its own name and configured through a link
  // is asked once.
  std::vector<std::string> keys = {DeviceKey(settings.device)};
  for (const SerialDevice& d : SerialDevicesPresent()) {
    const std::string key = DeviceKey(d.path);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    devices.push_back(d.path);
    keys.push_back(key);
  }
  PrivateFolder folder("trelkin-ui-find");
  if (!folder.Made()) {
    Finish(job, last, "Cannot make a temporary folder to ask the devices.");
    return;
  }
  // Each child reads the settings with the device it asks, from a file of
  // its own that the environment names: the user's file stays as it is,
  // wherever it is kept.
  const std::string ini = folder.File("trelkin.ini");
  const std::vector<std::pair<std::string, std::string>> environment = {{kSettingsFileVariable, ini}};
  std::string found;
  for (const std::string& device : devices) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Catches a cancel that came while no child was running, or that ended the previous one.
      if (job.record.cancelRequested) break;
      job.record.device = device;
      job.record.deviceHints.clear();
      job.record.exitCode.reset();
      job.record.message.clear();
      // The test for an answer below relies on this: a unit reported in an earlier, failed run
      // would otherwise count for this device.
      job.record.unit = nullptr;
    }
    Changed(job);
    std::string text;
    // A text that cannot be made passes over this device only, while a file that cannot be written
    // ends the search with its reason.
    if (!settings_.TextWithDevice(device, text, why)) continue;
    if (!files_.Replace(ini, text, why)) {
      failure = why;
      break;
    }
    last = RunTrelkin(job, {"i", kFindTimeout}, "", "", environment);
    bool answered = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Exit code 0 alone is not enough; the run must also have reported a unit.
      answered = Succeeded(last.exit) && !job.record.unit.is_null();
    }
    if (answered) {
      found = device;
      break;
    }
    // A program that does not start for one device is not tried on the rest. Finish then reports
    // it as not started, since failure stays empty.
    if (!last.started) break;
  }
  if (!found.empty()) {
    SettingsChange change;
    change.device = found;
    if (!settings_.Save(change, settings, why)) {
      failure = "The unit answered on " + found + ", but the settings could not be saved: " + why;
    } else {
      hub_.StateChanged();
    }
  } else if (failure.empty() && last.started) {
    bool cancelled = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled = job.record.cancelRequested;
      // No single device stands for the result, so the record names none.
      job.record.device.clear();
    }
    if (!cancelled) {
      std::string names;
      for (const std::string& d : devices) names += (names.empty() ? "" : ", ") + d;
      failure = "No unit answered on " + names + ".";
      std::lock_guard<std::mutex> lock(mutex_);
      // Set before Finish, which makes up a hint of its own only when this is empty.
      job.record.hint = "Switch the unit on and check the cable, then try again.";
    } else {
      // Finish needs some failure text to take its first branch, where the cancel flag turns the
      // state into cancelled.
      failure = "Cancelled.";
    }
  }
  Finish(job, last, failure);
}

// One or three lists take a single run straight into the library folder; two take two runs in a
// private folder. Finish judges the job by the run made last.
void Jobs::RunBackup(Job& job) {
  const BackupRequest& request = job.backup;
  const std::string file = job.record.file;  // set before the start, never changed
  const std::string path = library_.PathOf(file);
  FolderEntry before;
  // Size and time are noted before the run, to tell afterwards whether the file was written at
  // all.
  const bool existed = StatPath(path, before);
  ChildRunResult run;
  std::string failure;
  if (request.lists.size() != 2) {
    // trelkin asks before it touches an existing file; the page has
    // already said to overwrite it.
    const char* command = request.lists.size() == 3 ? "ba" : CommandFor(request.lists.front());
    // The answer "o" goes in only when there was a file to ask about and the request allows
    // replacing it.
    run = RunTrelkin(job, {command, file}, library_.Folder(), existed && request.overwrite ? "o" : "");
    FolderEntry after;
    // Exit code 0 with the same size and time means the old file is still there, so no new backup
    // was made and the job must not end as done.
    if (run.started && Succeeded(run.exit) && existed && StatPath(path, after) && after.size == before.size &&
        after.mtime == before.mtime) {
      failure = file + " exists already and was left as it was.";
    }
  } else {
    // Two lists are two runs: into a private file first, the second
    // appending, and into the library only once both are complete.
    PrivateFolder folder("trelkin-ui-backup");
    if (!folder.Made()) {
      failure = "Cannot make a temporary folder for the backup.";
    } else {
      run = RunTrelkin(job, {CommandFor(request.lists[0]), file}, folder.Path(), "");
      // Reached only if the first list is complete. When either run fails, the file in the library
      // has not been touched.
      if (run.started && Succeeded(run.exit)) run = RunTrelkin(job, {CommandFor(request.lists[1]), file}, folder.Path(), "a");
      if (run.started && Succeeded(run.exit)) {
        bool exists = false;
        std::string why;
        if (!files_.Install(folder.File(file), path, !request.overwrite, exists, why)) failure = why;
      }
    }
  }
  // The new file is summed up before the job ends, so the page's look at
  // the library that follows finds it ready.
  if (run.started && Succeeded(run.exit) && failure.empty()) {
    std::vector<LibraryEntry> entries;
    std::string why;
    // The result is not looked at: a listing that fails does not undo a good backup.
    library_.List(entries, why);
  }
  Finish(job, run, failure);
  // Sent after Finish, so a page that asks again on this notice finds the job ended.
  hub_.StateChanged();
}

// Without a choice the child reads the library's own file. With one, the chosen lines go into a
// private file of the same name, and the same arguments run in that folder instead.
void Jobs::RunRestore(Job& job) {
  const RestoreRequest& request = job.restore;
  const std::string file = job.record.file;  // set before the start, never changed
  std::vector<std::string> args = {"r", file};
  if (request.check) args.push_back("-check");
  if (!request.choice) {
    Finish(job, RunTrelkin(job, args, library_.Folder(), ""));
    return;
  }
  // Its started is false, but the failure text passed along with it makes Finish report that text
  // and not a program that did not start.
  ChildRunResult none;
  std::string why;
  std::shared_ptr<const BackupData> data = library_.Open(file, why);
  if (!data) {
    Finish(job, none, why);
    return;
  }
  std::string backup, chosen;
  RestoreCounts counts;
  // The lines are chosen only if the whole file could be read within the size limit; why then
  // comes from the step that failed.
  if (!ReadWhole(library_.PathOf(file), kMaxBackupBytes, backup, why) ||
      !ChosenLines(backup, *data, *request.choice, chosen, counts, why)) {
    Finish(job, none, why);
    return;
  }
  PrivateFolder folder("trelkin-ui-restore");
  const int fd = folder.Made() ? CreateNewFile(folder.File(file)) : -1;
  bool written = fd >= 0 && WriteAll(fd, chosen);
  // A close can be the first to report a full disk; a file short of its
  // items must not be put on the unit as the user's choice.
  if (fd >= 0) written = CloseFile(fd) && written;
  if (!written) {
    Finish(job, none, "Cannot write the file of the chosen items.");
    return;
  }
  // The private folder is a local, so it lasts until this call has returned, and by then the child
  // that reads the file has ended.
  Finish(job, RunTrelkin(job, args, folder.Path(), ""));
}

}  // namespace trelkin
