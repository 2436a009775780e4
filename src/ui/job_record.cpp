/*
 * Turns lines of JSON into changes of a job's record, and the record into the JSON object the page
 * gets. ApplyEvent chooses its branch by the line's "event" string and reads the fields through
 * helpers that give an empty string or no value when a field is absent or of another type. JobJson
 * only reads. Neither function locks, so the caller must hold the lock that guards the record.
 * Both take the time as an argument, so one moment serves the whole call.
 */
#include "ui/job_record.h"

namespace trelkin {

namespace {

// Warnings, errors and device hints are each held to this bound; the first ones stay and later
// ones are dropped.
constexpr std::size_t kWarningsKept = 200;
constexpr std::size_t kCheckItemsKept = 5000;

// An unknown name adds a waiting list at the end. The reference points into job.lists, so it holds
// only until a call that adds another list.
ListProgress& List(JobRecord& job, const std::string& name) {
  for (ListProgress& l : job.lists)
    if (l.name == name) return l;
  ListProgress list;
  list.name = name;
  job.lists.push_back(list);
  return job.lists.back();
}

std::string Text(const nlohmann::json& event, const char* key) {
  const auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number with a fraction part, such as 3.0, is no integer here and gives no value.
std::optional<int64_t> Integer(const nlohmann::json& event, const char* key) {
  const auto it = event.find(key);
  if (it == event.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

double Seconds(JobClock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* StateName(JobState state) {
  switch (state) {
    case JobState::Running:
      return "running";
    case JobState::Done:
      return "done";
    case JobState::Failed:
      return "failed";
    case JobState::Cancelled:
      return "cancelled";
  }
  return "failed";
}

}  // namespace

const char* KindName(JobKind kind) {
  switch (kind) {
    case JobKind::Backup:
      return "backup";
    case JobKind::Restore:
      return "restore";
    case JobKind::Identify:
      return "identify";
    case JobKind::Find:
      return "find";
  }
  return "identify";
}

std::string ApplyEvent(JobRecord& job, const std::string& line, JobClock::time_point now) {
  // With exceptions off, a broken line parses to a discarded value. That is no object, so it
  // returns here like a bare number or array.
  const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
  if (!event.is_object()) return "";
  const std::string kind = Text(event, "event");
  if (kind == "unit") {
    // Parsed a second time because the ordered type keeps the fields in the line's order, while
    // the plain one sorts them by name.
    OrderedJson unit = OrderedJson::parse(line, nullptr, false);
    unit.erase("event");
    job.unit = unit;
  } else if (kind == "plan") {
    for (const char* name : {"waypoints", "routes", "track"}) {
      // With waypoints 12 and routes 0, only waypoints gets a total, and no routes entry is added.
      const std::optional<int64_t> total = Integer(event, name);
      if (total && *total > 0) List(job, name).total = *total;
    }
  } else if (kind == "list") {
    ListProgress& list = List(job, Text(event, "list"));
    if (Text(event, "phase") == "begin") {
      list.state = "running";
      list.began = now;
    } else if (Text(event, "phase") == "end") {
      list.state = "done";
      list.ended = now;
      if (const auto count = Integer(event, "count")) list.count = *count;
    }
  } else if (kind == "progress") {
    ListProgress& list = List(job, Text(event, "list"));
    // Progress without a begin starts the list's clock here. A list that is done stays done,
    // though its count can still change.
    if (list.state == "waiting") {
      list.state = "running";
      list.began = now;
    }
    if (const auto count = Integer(event, "count")) list.count = *count;
    if (const auto total = Integer(event, "total")) list.total = *total;
  } else if (kind == "warning") {
    if (job.warnings.size() < kWarningsKept) job.warnings.push_back(Text(event, "text"));
  } else if (kind == "error") {
    if (job.errors.size() < kWarningsKept) job.errors.push_back(Text(event, "text"));
  } else if (kind == "hint") {
    if (job.deviceHints.size() < kWarningsKept) job.deviceHints.push_back(Text(event, "text"));
  } else if (kind == "check" || kind == "check-summary") {
    // Whichever of the two events comes first makes both parts, so the branches below can rely on
    // them.
    if (job.check.is_null()) job.check = OrderedJson{{"summary", OrderedJson::object()}, {"items", OrderedJson::array()}};
    OrderedJson item = OrderedJson::parse(line, nullptr, false);
    item.erase("event");
    if (kind == "check") {
      if (job.check["items"].size() < kCheckItemsKept) job.check["items"].push_back(item);
    } else {
      const std::string list = Text(event, "list");
      item.erase("list");
      // One summary is kept for each list name; a later one replaces the earlier.
      job.check["summary"][list] = item;
    }
  } else if (kind == "end") {
    // Jobs::Finish reads this flag: without it, a failed run takes its message from the console
    // output.
    job.endEvent = true;
    if (const auto code = Integer(event, "code")) job.exitCode = static_cast<int>(*code);
    job.message = Text(event, "message");
  }
  return kind;
}

OrderedJson JobJson(const JobRecord& job, JobClock::time_point now) {
  const JobClock::time_point end = job.state == JobState::Running ? now : job.ended;
  OrderedJson lists = OrderedJson::object();
  for (const ListProgress& l : job.lists) {
    OrderedJson list{{"state", l.state}, {"count", l.count}};
    list["total"] = l.total ? OrderedJson(*l.total) : OrderedJson();
    // A list still running when the job ended is measured to the job's end, so its rate stands
    // still afterwards. 120 items in 60 seconds give 2.0.
    const JobClock::time_point upTo = l.state == "done" ? l.ended : end;
    const double seconds = l.state == "waiting" ? 0 : Seconds(upTo - l.began);
    list["rate"] = seconds > 0 ? static_cast<double>(l.count) / seconds : 0.0;
    lists[l.name] = list;
  }
  OrderedJson j;
  j["id"] = job.id;
  j["kind"] = KindName(job.kind);
  j["device"] = job.device;
  j["state"] = StateName(job.state);
  j["elapsed"] = Seconds(end - job.started);
  j["lists"] = lists;
  j["exitCode"] = job.exitCode ? OrderedJson(*job.exitCode) : OrderedJson();
  j["message"] = job.message;
  j["hint"] = job.hint;
  j["warnings"] = job.warnings;
  j["errors"] = job.errors;
  j["unit"] = job.unit;
  j["file"] = job.file;
  j["check"] = job.check;
  return j;
}

}  // namespace trelkin
