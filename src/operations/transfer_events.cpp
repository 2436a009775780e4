#include "operations/transfer_events.h"

#include "base/json.h"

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

TransferList ListOfSentence(std::string_view sentence) {
  if (sentence.starts_with("$PMGNWPL,") || sentence.starts_with("$GPWPL,")) return TransferList::Waypoints;
  if (sentence.starts_with("$PMGNRTE,")) return TransferList::Routes;
  if (sentence.starts_with("$PMGNTRK,")) return TransferList::Track;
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
  if (total >= 0) json.Int("total", total);
  events.Emit(json.Finish());
}

}  // namespace trelkin
