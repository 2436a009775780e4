/*
 * Sorts NMEA sentences into transfer lists and reports a transfer's course as JSON lines. The
 * numeric value of a TransferList is also the index into TransferPlan's counts, so the enumerators
 * and the indexes in EmitPlan must change together. The emitters keep no state and check no order:
 * each builds one line and hands it to RunEvents, and the caller sees to it that plan, begin,
 * progress and end come in sequence.
 */
#include "operations/transfer_events.h"

#include "base/json.h"
#include "gpx/sentence.h"

namespace trelkin {

std::string_view TransferListName(TransferList list) {
  switch (list) {
    case TransferList::Waypoints: return "waypoints";
    case TransferList::Routes: return "routes";
    case TransferList::Track: return "track";
    case TransferList::Other: break;
  }
  return "other";
}

// Whatever is neither waypoints nor routes counts as track, so Other never comes from here.
TransferList TransferListOf(BackupKind list) {
  switch (list) {
    case BackupKind::Waypoints: return TransferList::Waypoints;
    case BackupKind::Routes: return TransferList::Routes;
    case BackupKind::Track: break;
  }
  return TransferList::Track;
}

TransferList ListOfSentence(std::string_view sentence) {
  const std::size_t comma = sentence.find(',');
  // Without a comma the address has no end. The test also keeps an empty sentence from reaching
  // substr(1), which would throw.
  if (!sentence.starts_with('$') || comma == std::string_view::npos) return TransferList::Other;
  // For "$GPWPL,..." the comma is at 6, so the five characters "GPWPL" are looked up.
  switch (gpx::KindOf(sentence.substr(1, comma - 1))) {
    case gpx::SentenceKind::Waypoint: return TransferList::Waypoints;
    case gpx::SentenceKind::Route: return TransferList::Routes;
    case gpx::SentenceKind::Track: return TransferList::Track;
    case gpx::SentenceKind::Other: break;
  }
  return TransferList::Other;
}

void EmitPlan(RunEvents& events, const TransferPlan& plan) {
  std::string line;
  JsonLine json(line);
  json.Begin("event", "plan")
      .Int("waypoints", plan.sentences[0])
      .Int("routes", plan.sentences[1])
      .Int("track", plan.sentences[2]);
  // Sentences of no list (commands a file may hold) only when there are any.
  if (plan.sentences[3] > 0) json.Int("other", plan.sentences[3]);
  events.Emit(json.Finish());
}

void EmitListBegin(RunEvents& events, TransferList list) {
  std::string line;
  events.Emit(JsonLine(line).Begin("event", "list").Text("list", TransferListName(list)).Text("phase", "begin").Finish());
}

void EmitListEnd(RunEvents& events, TransferList list, int64_t count) {
  std::string line;
  events.Emit(JsonLine(line)
                  .Begin("event", "list")
                  .Text("list", TransferListName(list))
                  .Text("phase", "end")
                  .Int("count", count)
                  .Finish());
}

void EmitProgress(RunEvents& events, std::string& buffer, TransferList list, int64_t count, int64_t total) {
  JsonLine json(buffer);
  json.Begin("event", "progress").Text("list", TransferListName(list)).Int("count", count);
  // A total of 0 is still written; only a negative one leaves the field out.
  if (total >= 0) json.Int("total", total);
  events.Emit(json.Finish());
}

}  // namespace trelkin
