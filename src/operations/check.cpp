/*
 * Reads the restored lists back from the unit into memory and turns the outcome of the comparison
 * into console text. ReadBack takes one list at a time: ReadList pushes the sentences into a
 * MemorySink, CompareList adds its findings to one report, and the sentences are dropped before
 * the next list starts. ShowCheckReport works from the finished report and asks nothing more of
 * the unit. Both share the text tables and the order of the lists.
 */
#include "operations/check.h"

#include <string>

#include "base/console.h"
#include "base/text.h"
#include "gpx/family.h"
#include "operations/listread.h"

namespace trelkin {

namespace {

// This order fixes the order of the reads, and so that of the report's items, as well as that of
// the count lines.
constexpr BackupKind kLists[] = {BackupKind::Waypoints, BackupKind::Routes, BackupKind::Track};

struct CheckTexts {
  const char* startLine;       // console, before the unit's name
  const char* itemWord;        // before an item's name
  const char* countWord;       // the count line's first word
  const char* droppedWarning;  // first line of the dropped-checksum warning
  const char* tooLongWarning;  // after the count of sentences too long to keep
};

// The tables are function statics, so a caller may keep the returned reference. A kind that is
// neither Waypoints nor Routes gets the track texts.
const CheckTexts& TextsOf(BackupKind list) {
  static const CheckTexts kWaypoints = {
      " \xE2\x96\xA0 Checking WAYPOINTS on ", "Waypoint ", "Waypoints:",
      " Waypoint Messages of the check arrived with wrong Checksums and count as missing.",
      " Waypoint Message(s) of the check too long (over 255 characters) to compare."};
  static const CheckTexts kRoutes = {
      " \xE2\x96\xA0 Checking ROUTES on ", "Route ", "Routes:",
      " Route Messages of the check arrived with wrong Checksums and count as missing.",
      " Route Message(s) of the check too long (over 255 characters) to compare."};
  static const CheckTexts kTrack = {
      " \xE2\x96\xA0 Checking TRACK on ", "Track ", "Track:",
      " Track Messages of the check arrived with wrong Checksums and count as missing.",
      " Track Message(s) of the check too long (over 255 characters) to compare."};
  return list == BackupKind::Waypoints ? kWaypoints : list == BackupKind::Routes ? kRoutes : kTrack;
}

// Keeps what the unit sends, with the backup's progress marks.
class MemorySink final : public ListSink {
 public:
  // Marks need Hash above 0, which also keeps the remainder in Take from dividing by zero.
  MemorySink(const RunSettings& settings, SentenceList& into)
      : settings_(settings), into_(into), marks_(settings.Hash > 0 && settings.Verbose > 0) {}
  // An empty list needs no handling here: the sentence list stays empty, and the comparison then
  // finds what was sent missing.
  void Answered(bool) override {}
  void Take(std::string& sentence) override {
    into_.Add(sentence);
    // The sentence has already been added, hence the minus one: with Hash at 10 the marks come on
    // sentences 1, 11 and 21.
    if (marks_ && (into_.size() - 1) % settings_.Hash == 0) {
      ConsoleWrite("#");
      ConsoleFlush();
    }
  }
  // False for an empty list too, where no mark was written and no console line has to be ended.
  bool marks() const { return marks_ && !into_.empty(); }

 private:
  const RunSettings& settings_;
  SentenceList& into_;
  bool marks_;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "Waypoint "HOME 1"", "Route 1", "Track points 1-40"
std::string ItemText(const CheckItem& item) {
  return TextsOf(item.list).itemWord + (item.list == BackupKind::Waypoints ? Quoted(item.item) : item.item);
}

}  // namespace

CheckReport ReadBack(Session& session, const ListSentences& sent) {
  const RunSettings& settings = session.settings;
  const gpx::UnitRules rules = gpx::RulesForTypeId(session.unit.TypeId);
  CheckReport report;
  for (const BackupKind list : kLists) {
    if (sent.Of(list).empty()) continue;
    const CheckTexts& texts = TextsOf(list);
    ConsoleLine(std::string(texts.startLine) + session.unit.Name + " GPS on COM" + std::to_string(settings.Port + 1) +
                "...");
    // The list lives for this round only. That is enough because the comparison puts copies of the
    // texts in the report, not views into this list.
    SentenceList unit;
    MemorySink sink(settings, unit);
    const ListReadResult read = ReadList(session, list, sink);
    if (sink.marks()) ConsoleLine("");
    if (read.dropped)
      ConsoleLine(std::string(texts.droppedWarning) + "\r\n Consider using Handshaking (and Retries>0)!");
    if (read.tooLong > 0) Warn(std::to_string(read.tooLong) + texts.tooLongWarning);
    CompareList(list, sent.Of(list), unit, rules, report);
  }
  return report;
}

void ShowCheckReport(const Session& session, const CheckReport& report) {
  bool any = false;
  for (const CheckTally& t : report.tallies) any = any || t.checked;
  // A report without a checked list prints nothing, not even the heading.
  if (!any) return;
  ConsoleLine(" \xE2\x96\xA0 Check of what " + session.unit.Name + " GPS holds against what was sent:");
  const bool all = Verbosity() >= 3;
  for (const CheckItem& item : report.items) {
    switch (item.status) {
      case ItemStatus::Equal:
        // A run of track points is labelled like "points 3-6" and takes the plural; a single
        // "point 7" does not.
        if (all) ConsoleLine(" " + ItemText(item) + (item.item.starts_with("points ") ? " are equal." : " is equal."));
        break;
      case ItemStatus::Missing:
        ConsoleLine(" " + ItemText(item) + (item.item.starts_with("points ") ? " are missing." : " is missing."));
        break;
      case ItemStatus::Differs:
        ConsoleLine(" " + ItemText(item) + " differs:");
        for (const FieldDifference& f : item.fields)
          ConsoleLine("     " + f.field + ": sent " + Quoted(f.sent) + ", unit " + Quoted(f.unit));
        break;
    }
  }
  for (const BackupKind list : kLists) {
    const CheckTally& t = report.Of(list);
    if (!t.checked) continue;
    std::string label = TextsOf(list).countWord;
    // The longest label, "Waypoints:", has 10 characters, so a width of 11 keeps a blank after it
    // and lines up the counts.
    label.resize(11, ' ');
    ConsoleLine("   " + label + RightAligned(t.equal, 6) + " equal," + RightAligned(t.differ, 6) + " differ," +
                RightAligned(t.missing, 6) + " missing," + RightAligned(t.extra, 6) + " extra");
  }
}

}  // namespace trelkin
