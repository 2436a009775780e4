/*
 * Turns a finished check report into event lines, the items first and the totals of the lists
 * after them. One string is handed to the builder of each line in turn, so a line has to be
 * emitted before the next one is begun.
 */
#include "operations/check_events.h"

#include <string>
#include <string_view>

#include "base/json.h"
#include "operations/transfer_events.h"

namespace trelkin {

namespace {

// Whatever is neither Equal nor Differs is named missing.
std::string_view StatusName(ItemStatus status) {
  return status == ItemStatus::Equal ? "equal" : status == ItemStatus::Differs ? "differs" : "missing";
}

}  // namespace

void EmitCheckReport(RunEvents& events, const CheckReport& report) {
  std::string line;
  for (const CheckItem& item : report.items) {
    JsonLine json(line);
    json.Begin("event", "check").Text("list", TransferListName(TransferListOf(item.list))).Text("item", item.item);
    json.Text("status", StatusName(item.status));
    // Equal and missing items carry no "fields" key at all, so a reader has to treat it as
    // optional.
    if (item.status == ItemStatus::Differs) {
      json.BeginArray("fields");
      for (const FieldDifference& f : item.fields)
        json.BeginItemObject().Text("field", f.field).Text("sent", f.sent).Text("unit", f.unit).EndObject();
      json.EndArray();
    }
    events.Emit(json.Finish());
  }
  for (const BackupKind list : {BackupKind::Waypoints, BackupKind::Routes, BackupKind::Track}) {
    const CheckTally& t = report.Of(list);
    // A list that was not checked gets no line, which tells it apart from one checked with counts
    // of zero.
    if (!t.checked) continue;
    events.Emit(JsonLine(line)
                    .Begin("event", "check-summary")
                    .Text("list", TransferListName(TransferListOf(list)))
                    .Int("equal", t.equal)
                    .Int("differ", t.differ)
                    .Int("missing", t.missing)
                    .Int("extra", t.extra)
                    .Finish());
  }
}

}  // namespace trelkin
