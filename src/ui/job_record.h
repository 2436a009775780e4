// One job's state, as the page sees it, and how trelkin's events change it.
//
// How this works: a job starts with the lists it will move (all waiting);
// each event line of the child (the front-end event stream) updates the
// record: the unit it met, the plan of a restore, a list's begin, progress
// and end, warnings, errors (such as the device that cannot be opened) and
// the device hint lines under them, the items of a check, and the end with
// its exit code and message. The record knows
// nothing of processes or threads; the job runner owns it under its lock.
// Json gives the page's job object, with elapsed times and rates worked
// out at the moment it is asked.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelkin {

using OrderedJson = nlohmann::ordered_json;
using JobClock = std::chrono::steady_clock;

enum class JobKind { Backup, Restore, Identify, Find };
enum class JobState { Running, Done, Failed, Cancelled };

struct ListProgress {
  std::string name;  // waypoints, routes, track
  std::string state = "waiting";
  int64_t count = 0;
  std::optional<int64_t> total;
  JobClock::time_point began{}, ended{};
};

struct JobRecord {
  std::string id;
  JobKind kind = JobKind::Identify;
  std::string device, file;
  JobState state = JobState::Running;
  JobClock::time_point started{}, ended{};
  std::vector<ListProgress> lists;
  std::optional<int> exitCode;
  bool endEvent = false;  // the child reported its own end
  std::string message, hint;
  std::vector<std::string> warnings, errors, deviceHints;
  OrderedJson unit;   // null until the unit answered
  OrderedJson check;  // null unless the run checked
  bool cancelRequested = false;
};

// Applies one event line; the event's name, empty when the line is none.
std::string ApplyEvent(JobRecord& job, const std::string& line, JobClock::time_point now);
OrderedJson JobJson(const JobRecord& job, JobClock::time_point now);

const char* KindName(JobKind kind);

}  // namespace trelkin
