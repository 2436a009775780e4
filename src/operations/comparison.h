// Comparing what a restore sent with what the unit holds afterwards.
//
// How this works: ListSentences keeps the list sentences of one side (what
// was sent, or what the unit sent back), sorted into waypoints, routes and
// track, packed into one buffer per list so that a long track costs little
// more than its text. CompareList matches the items of the two sides and
// compares them field by field as the unit stores them:
// - waypoints by name, routes by number, each name taken as the unit's
//   family stores it (upper-cased where it keeps upper case only, cut to
//   its length), so that an item the unit renamed is found and reported as
//   differing in its name rather than as missing;
// - an item sent twice, or already on the unit before, pairs first with an
//   equal item on the unit, then with the latest one of its name;
// - the track by its points in order, from the first point on the unit
//   that equals the first point sent (or, when none does, aligned at the
//   end of the unit's track, where uploaded points go);
// - numbers as numbers (other leading zeros or decimals are the same
//   number; an altitude in feet against one in metres by its metres, to
//   half a metre), names and comments with the unit's ESC-hex quoting
//   decoded; a field the sent sentence does not carry is not compared.
// The result is a plain record (CheckReport): per list the counts of equal,
// differing, missing and extra items, and one entry per item that was
// sent, with each field that differs, what was sent and what the unit
// holds. Track points that follow each other with the same result are one
// entry ("points 1-40"), except those that differ. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpx/family.h"
#include "operations/backup.h"

namespace trelkin {

// Sentences of one list, in order, in one buffer.
class SentenceList {
 public:
  void Add(std::string_view sentence);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

struct ListSentences {
  std::array<SentenceList, 3> lists;  // by BackupKind
  SentenceList& Of(BackupKind list) { return lists[static_cast<std::size_t>(list)]; }
  const SentenceList& Of(BackupKind list) const { return lists[static_cast<std::size_t>(list)]; }
  // Adds a waypoint, route or track sentence to its list; false (nothing
  // kept) for any other sentence.
  bool AddSentence(std::string_view sentence);
};

enum class ItemStatus { Equal, Differs, Missing };

struct FieldDifference {
  std::string field;  // "name", "comment", "altitude", "point 2 name", ...
  std::string sent;   // as sent, for display
  std::string unit;   // as the unit holds it
};

struct CheckItem {
  BackupKind list = BackupKind::Waypoints;
  std::string item;  // waypoint name as sent, route number, "point 7" or "points 1-40"
  ItemStatus status = ItemStatus::Equal;
  std::vector<FieldDifference> fields;  // when status is Differs
};

struct CheckTally {
  bool checked = false;  // the list was read back and compared
  int32_t equal = 0;
  int32_t differ = 0;
  int32_t missing = 0;
  int32_t extra = 0;  // on the unit, not sent: counted, never a fault
};

struct CheckReport {
  std::array<CheckTally, 3> tallies;  // by BackupKind
  std::vector<CheckItem> items;       // waypoints, then routes, then track
  CheckTally& Of(BackupKind list) { return tallies[static_cast<std::size_t>(list)]; }
  const CheckTally& Of(BackupKind list) const { return tallies[static_cast<std::size_t>(list)]; }
  // Items (track points counted one by one) that differ or are missing.
  int64_t Faults() const;
};

// Compares one list of the two sides and adds its tally and items to report.
void CompareList(BackupKind list, const SentenceList& sent, const SentenceList& unit, const gpx::UnitRules& rules,
                 CheckReport& report);

}  // namespace trelkin
