/*
 * Builds the run's start and unit events as JSON lines and hands each to the caller's RunEvents.
 * Nothing is kept between calls, so the caller decides whether and when an event is due.
 */
#include "app/run_events.h"

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/version.h"
#include "gpx/family.h"

namespace trelkin {

namespace {

std::string_view CommandName(Command command) {
  switch (command) {
    case Command::BW: return "bw";
    case Command::BR: return "br";
    case Command::BT: return "bt";
    case Command::BA: return "ba";
    case Command::R: return "r";
    case Command::I: return "i";
    case Command::S: return "s";
    // Without a default label, compilers can warn when a new Command has no name here. None gets
    // the empty text.
    case Command::None: break;
  }
  return "";
}

}  // namespace

void EmitStart(RunEvents& events, const RunSettings& settings) {
  std::string line;
  JsonLine json(line);
  json.Begin("event", "start").Text("program", "trelkin").Text("version", kProjectVersion).Text("command", CommandName(settings.Cmd));
  // For a command that takes no file the key is left out, not sent empty.
  if (TakesFile(settings.Cmd)) json.Text("file", settings.WptFile);
  events.Emit(json.Finish());
}

void EmitUnit(RunEvents& events, const UnitInfo& unit) {
  // Of the limits below, only the name length depends on the unit's type; the other three are
  // constants.
  const gpx::UnitRules rules = gpx::RulesForTypeId(unit.TypeId);
  std::string line;
  JsonLine json(line);
  json.Begin("event", "unit")
      .Text("name", unit.Name)
      .Int("type", unit.TypeId)
      .Text("revision", unit.Revision)
      .Text("databases", unit.Databases)
      .Text("family", gpx::FamilyName(rules.family))
      .BeginObject("limits")
      .Int("waypoints", static_cast<int64_t>(gpx::kMaxWaypoints))
      .Int("comments", static_cast<int64_t>(gpx::kMaxCommented))
      .Int("name", static_cast<int64_t>(rules.maxName))
      .Int("comment", static_cast<int64_t>(gpx::kMaxComment))
      .EndObject();
  events.Emit(json.Finish());
}

}  // namespace trelkin
