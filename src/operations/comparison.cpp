/*
 * Compares the sentences sent to the unit with those read back and records each item as equal,
 * differing or missing. Waypoints and routes are first parsed into items with a key and then
 * matched by that key, wherever they stand in the list; track points have no key and are matched
 * by position from a common starting point. Parsed items hold views into the sentence lists, so
 * both lists must stay unchanged while a comparison runs, whereas the report gets its own copies.
 * Each list adds its items and its tally to the same report.
 */
#include "operations/comparison.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "base/text.h"
#include "gpx/geo.h"
#include "gpx/sentence.h"
#include "gpx/text.h"

namespace trelkin {

// All sentences share one string, and only the end of each is stored. Adding one may move that
// string, so views taken earlier from operator[] must not be used afterwards.
void SentenceList::Add(std::string_view sentence) {
  text_.append(sentence);
  ends_.push_back(text_.size());
}

// A sentence begins where the one before it ends: after adding 40 and then 35 characters the ends
// are 40 and 75, so sentence 1 starts at 40 and is 35 long. The index must be below size().
std::string_view SentenceList::operator[](std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

// Files a sentence under its list by the address between "$" and the first comma, "GPWPL" for
// "$GPWPL,...". Returns false, storing nothing, for text without that shape and for sentences of
// other kinds. The leading "$" puts the comma at 1 or later, so comma - 1 cannot wrap round.
bool ListSentences::AddSentence(std::string_view sentence) {
  const std::size_t comma = sentence.find(',');
  if (sentence.empty() || sentence[0] != '$' || comma == std::string_view::npos) return false;
  switch (gpx::KindOf(sentence.substr(1, comma - 1))) {
    case gpx::SentenceKind::Waypoint: Of(BackupKind::Waypoints).Add(sentence); return true;
    case gpx::SentenceKind::Route: Of(BackupKind::Routes).Add(sentence); return true;
    case gpx::SentenceKind::Track: Of(BackupKind::Track).Add(sentence); return true;
    case gpx::SentenceKind::Other: break;
  }
  return false;
}

// Extra items are no faults, since the unit may hold entries that this restore did not send. The
// sum is taken in 64 bits so that adding the tallies does not overflow.
int64_t CheckReport::Faults() const {
  int64_t faults = 0;
  for (const CheckTally& t : tallies) faults += static_cast<int64_t>(t.differ) + t.missing;
  return faults;
}

namespace {

// A field the sentence does not have reads as empty, so short sentences need no checks by the
// callers.
std::string_view FieldAt(const gpx::SplitLine& s, std::size_t i) {
  return i < s.fields.size() ? s.fields[i] : std::string_view();
}

// Compares just the first letter, in either case, once the lengths agree; two empty texts count as
// the same.
bool SameLetter(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || AsciiUpper(a[0]) == AsciiUpper(b[0]));
}

// The same number however it is written; texts that are no numbers must
// be the same text.
bool SameNumber(std::string_view a, std::string_view b) {
  // There is no tolerance here: "4807.0380" equals "4807.038", but 4807.039 differs. If just one
  // side is a number, the texts are compared.
  double x = 0, y = 0;
  if (gpx::ParseDecimal(a, x) && gpx::ParseDecimal(b, y)) return x == y;
  return a == b;
}

// ddmm.mmm with its hemisphere; at zero the hemisphere does not matter.
bool SameAngle(std::string_view a, std::string_view aSide, std::string_view b, std::string_view bSide) {
  if (!SameNumber(a, b)) return false;
  double x = 0;
  // Testing a alone is enough, as b has just been found to be the same number: 0000.000 N equals
  // 0000.000 S.
  return SameLetter(aSide, bSide) || (gpx::ParseDecimal(a, x) && x == 0);
}

// In the same unit the numbers must match exactly, so 100 and 100.3 differ. With different units
// both go through ParseAltitude and may be up to 0.5 apart, which leaves room for rounding in a
// conversion. An altitude that cannot be parsed there makes the pair differ.
bool SameAltitude(std::string_view a, std::string_view aUnit, std::string_view b, std::string_view bUnit) {
  if (SameLetter(aUnit, bUnit)) return SameNumber(a, b);
  double x = 0, y = 0;
  return gpx::ParseAltitude(a, Upper(std::string(aUnit)), x) && gpx::ParseAltitude(b, Upper(std::string(bUnit)), y) &&
         std::fabs(x - y) <= 0.5;
}

// Gives "4807.038 N", or the bare value without a trailing blank when the unit is empty.
std::string WithUnit(std::string_view value, std::string_view unit) {
  std::string out(value);
  if (!unit.empty()) out += " " + std::string(unit);
  return out;
}

std::string Shown(const std::string& decoded) { return gpx::DisplayText(decoded); }

// The name as the unit's family stores it.
std::string StoredName(const gpx::UnitRules& rules, std::string name) {
  if (rules.upperCase) UpperCase(name);
  if (name.size() > rules.maxName) name.resize(rules.maxName);
  return name;
}

// ---- waypoints --------------------------------------------------------------

struct Waypoint {
  bool plain = false;  // $GPWPL: position and name only
  // Views into the text of the SentenceList, which must outlive the waypoint.
  std::string_view lat, latSide, lon, lonSide, alt, altUnit, icon;
  std::string name, comment;  // decoded
  std::string key;

  std::string Label() const { return Shown(name); }
  // Called on the sent waypoint with the unit's as argument, so it is the sent sentence's plain
  // flag that decides whether altitude, comment and icon count. Differences are appended; the
  // caller provides an empty vector.
  void Differences(const Waypoint& u, std::vector<FieldDifference>& out) const {
    if (!SameAngle(lat, latSide, u.lat, u.latSide))
      out.push_back({"latitude", WithUnit(lat, latSide), WithUnit(u.lat, u.latSide)});
    if (!SameAngle(lon, lonSide, u.lon, u.lonSide))
      out.push_back({"longitude", WithUnit(lon, lonSide), WithUnit(u.lon, u.lonSide)});
    if (!plain && !SameAltitude(alt, altUnit, u.alt, u.altUnit))
      out.push_back({"altitude", WithUnit(alt, altUnit), WithUnit(u.alt, u.altUnit)});
    // Items paired by key can still differ here, as when the unit has shortened the name or
    // changed its case.
    if (name != u.name) out.push_back({"name", Shown(name), Shown(u.name)});
    if (plain) return;
    if (comment != u.comment) out.push_back({"comment", Shown(comment), Shown(u.comment)});
    if (icon != u.icon) out.push_back({"icon", std::string(icon), std::string(u.icon)});
  }
};

// Sentences that cannot be split are left out and appear in no count. Waypoints of the same name
// are all kept, in list order, for CompareByKey to sort out.
std::vector<Waypoint> Waypoints(const SentenceList& list, const gpx::UnitRules& rules) {
  std::vector<Waypoint> out;
  gpx::SplitLine s;
  std::string problem;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!gpx::SplitSentence(list[i], s, problem)) continue;
    Waypoint w;
    w.plain = s.address == "GPWPL";
    w.lat = FieldAt(s, 0);
    w.latSide = FieldAt(s, 1);
    w.lon = FieldAt(s, 2);
    w.lonSide = FieldAt(s, 3);
    // The name is field 4 in the plain sentence but field 6 in the others, where altitude and its
    // unit come before it.
    if (w.plain) {
      w.name = gpx::DecodeEscHex(FieldAt(s, 4));
    } else {
      w.alt = FieldAt(s, 4);
      w.altUnit = FieldAt(s, 5);
      w.name = gpx::DecodeEscHex(FieldAt(s, 6));
      w.comment = gpx::DecodeEscHex(FieldAt(s, 7));
      w.icon = FieldAt(s, 8);
    }
    // Without a name a waypoint cannot be found again.
    if (w.name.empty()) continue;
    w.key = StoredName(rules, w.name);
    out.push_back(std::move(w));
  }
  return out;
}

// ---- routes -----------------------------------------------------------------

struct Route {
  std::string number;  // as sent
  std::string key;     // the number without leading zeros
  std::string name;    // decoded; the variant that names routes
  std::vector<gpx::RoutePoint> points;  // names decoded

  std::string Label() const { return Shown(number); }
  // Differing point counts are reported once, and then just the points both routes have are
  // compared, so a short route does not yield a line for each lacking point.
  void Differences(const Route& u, std::vector<FieldDifference>& out) const {
    if (name != u.name) out.push_back({"route name", Shown(name), Shown(u.name)});
    if (points.size() != u.points.size())
      out.push_back({"points", std::to_string(points.size()), std::to_string(u.points.size())});
    for (std::size_t i = 0; i < points.size() && i < u.points.size(); ++i) {
      const std::string at = "point " + std::to_string(i + 1);
      if (points[i].name != u.points[i].name) out.push_back({at + " name", Shown(points[i].name), Shown(u.points[i].name)});
      // A unit that writes routes without icons has none to compare.
      if (!points[i].icon.empty() && !u.points[i].icon.empty() && points[i].icon != u.points[i].icon)
        out.push_back({at + " icon", points[i].icon, u.points[i].icon});
    }
  }
};

// "007" and "7" both give "7", while "000" and an empty number give "0". A number with any other
// character in it is kept as it is.
std::string NumberKey(std::string_view number) {
  if (number.find_first_not_of("0123456789") != std::string_view::npos) return std::string(number);
  const std::size_t first = number.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(number.substr(first));
}

// The sentences of a route are numbered 1 to TOTAL; a sentence numbered 1,
// or not above the last one of its route, begins another copy of it. Both
// sides are read alike, icons found where every second field is one, so
// that the same text always reads as the same route, whichever unit wrote
// it and whether or not it writes icons.
std::vector<Route> Routes(const SentenceList& list) {
  constexpr bool kFindIcons = true;
  std::vector<Route> out;
  // Holds an index, not a pointer, because out may move its routes as it grows. Remembering each
  // number separately lets the sentences of different routes be interleaved.
  std::map<std::string, std::pair<std::size_t, int>> open;  // key -> (route, last sentence number)
  gpx::SplitLine s;
  gpx::RouteRecord r;
  std::string problem;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!gpx::SplitSentence(list[i], s, problem) || !gpx::ParseRoute(s, kFindIcons, r, problem)) continue;
    const std::string key = NumberKey(r.number);
    auto at = open.find(key);
    // Sentences numbered 1, 2, 1, 2 give two copies of a route, and so do 1, 2, 2, the last one
    // starting the second copy. If the first sentence is absent, the route begins with the one
    // that did arrive.
    if (at == open.end() || r.index == 1 || r.index <= at->second.second) {
      out.push_back({r.number, key, {}, {}});
      at = open.insert_or_assign(key, std::make_pair(out.size() - 1, 0)).first;
    }
    // Taken after the push_back above, which could have left an earlier reference dangling.
    Route& route = out[at->second.first];
    at->second.second = r.index;
    // A sentence without a route name must not wipe out the name an earlier one gave.
    if (!r.routeName.empty()) route.name = gpx::DecodeEscHex(r.routeName);
    for (gpx::RoutePoint& p : r.points) route.points.push_back({gpx::DecodeEscHex(p.name), std::move(p.icon)});
  }
  return out;
}

// ---- matching by key ----------------------------------------------------------

// Each sent item pairs with an equal unit item of its key if there is one,
// else with the latest unused one of its key; unit items left are extra.
template <typename Item>
void CompareByKey(BackupKind list, const std::vector<Item>& sent, const std::vector<Item>& unit, CheckReport& report) {
  // Entries with equal keys keep the order in which they were inserted, so the last one of a range
  // is also the latest in the unit's list.
  std::multimap<std::string, std::size_t> byKey;
  for (std::size_t i = 0; i < unit.size(); ++i) byKey.emplace(unit[i].key, i);
  std::vector<bool> used(unit.size(), false);
  // One slot for each sent item: the two passes fill them out of turn, yet the report keeps the
  // order of sending.
  std::vector<CheckItem> items(sent.size());
  std::vector<bool> paired(sent.size(), false);
  std::vector<FieldDifference> differences;

  // The equal pairs are settled first. With X and Y sent under one key and X and Y on the unit,
  // going straight for the latest would pair X with Y and report two differences where there are
  // none.
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const auto [first, last] = byKey.equal_range(sent[k].key);
    for (auto it = first; it != last && !paired[k]; ++it) {
      if (used[it->second]) continue;
      differences.clear();
      sent[k].Differences(unit[it->second], differences);
      if (!differences.empty()) continue;
      used[it->second] = paired[k] = true;
      items[k] = {list, sent[k].Label(), ItemStatus::Equal, {}};
    }
  }
  for (std::size_t k = 0; k < sent.size(); ++k) {
    if (paired[k]) continue;
    const auto [first, last] = byKey.equal_range(sent[k].key);
    // unit.size() is no valid index and stands for "none found".
    std::size_t latest = unit.size();
    for (auto it = first; it != last; ++it)
      if (!used[it->second]) latest = it->second;
    if (latest == unit.size()) {
      items[k] = {list, sent[k].Label(), ItemStatus::Missing, {}};
      continue;
    }
    used[latest] = true;
    items[k] = {list, sent[k].Label(), ItemStatus::Differs, {}};
    sent[k].Differences(unit[latest], items[k].fields);
  }

  CheckTally& tally = report.Of(list);
  // Set even if no sent item could be parsed, so that the list still gets its count line.
  tally.checked = true;
  for (CheckItem& item : items) {
    (item.status == ItemStatus::Equal ? tally.equal : item.status == ItemStatus::Differs ? tally.differ : tally.missing)++;
    report.items.push_back(std::move(item));
  }
  for (const bool u : used) tally.extra += u ? 0 : 1;
}

// ---- track ------------------------------------------------------------------

struct TrackPoint {
  std::string_view lat, latSide, lon, lonSide, alt, altUnit, time, date;

  void Differences(const TrackPoint& u, std::vector<FieldDifference>& out) const {
    if (!SameAngle(lat, latSide, u.lat, u.latSide))
      out.push_back({"latitude", WithUnit(lat, latSide), WithUnit(u.lat, u.latSide)});
    if (!SameAngle(lon, lonSide, u.lon, u.lonSide))
      out.push_back({"longitude", WithUnit(lon, lonSide), WithUnit(u.lon, u.lonSide)});
    if (!SameAltitude(alt, altUnit, u.alt, u.altUnit))
      out.push_back({"altitude", WithUnit(alt, altUnit), WithUnit(u.alt, u.altUnit)});
    // Compared as a number, so trailing zeros in the fraction make no difference.
    if (!SameNumber(time, u.time)) out.push_back({"time", std::string(time), std::string(u.time)});
    // Some units write their track points without the date.
    if (!date.empty() && !u.date.empty() && date != u.date)
      out.push_back({"date", std::string(date), std::string(u.date)});
  }
  bool Equals(const TrackPoint& u) const {
    std::vector<FieldDifference> d;
    Differences(u, d);
    return d.empty();
  }
};

// The points are read from the sentences as they are compared, so that a
// long track needs no more memory than its text.
bool ReadPoint(std::string_view sentence, gpx::SplitLine& s, TrackPoint& p) {
  std::string problem;
  if (!gpx::SplitSentence(sentence, s, problem)) return false;
  p = {FieldAt(s, 0), FieldAt(s, 1), FieldAt(s, 2), FieldAt(s, 3), FieldAt(s, 4), FieldAt(s, 5), FieldAt(s, 6),
       FieldAt(s, 9)};
  return true;
}

// Consecutive points with the same result, equal or missing, make one item.
class PointItems {
 public:
  PointItems(CheckReport& report) : report_(report) {}
  // Writes the last run, which no later Add would close. The report must therefore outlive this
  // object.
  ~PointItems() { Flush(); }
  PointItems(const PointItems&) = delete;
  PointItems& operator=(const PointItems&) = delete;

  // Numbers must come in without gaps, because Flush works out a run's end from its start and
  // length. A differing point gets an item of its own, after the open run is written, so that
  // items stay in point order.
  void Add(std::size_t number, ItemStatus status, std::vector<FieldDifference> fields) {
    if (status == ItemStatus::Differs) {
      Flush();
      report_.items.push_back({BackupKind::Track, "point " + std::to_string(number), status, std::move(fields)});
      return;
    }
    if (runLength_ > 0 && status != runStatus_) Flush();
    if (runLength_ == 0) runFirst_ = number;
    runStatus_ = status;
    ++runLength_;
  }

 private:
  void Flush() {
    if (runLength_ == 0) return;
    // A run from point 3 with length 4 is shown as "points 3-6".
    const std::string label = runLength_ == 1 ? "point " + std::to_string(runFirst_)
                                              : "points " + std::to_string(runFirst_) + "-" +
                                                    std::to_string(runFirst_ + runLength_ - 1);
    report_.items.push_back({BackupKind::Track, label, runStatus_, {}});
    runLength_ = 0;
  }

  CheckReport& report_;
  std::size_t runFirst_ = 0, runLength_ = 0;
  ItemStatus runStatus_ = ItemStatus::Equal;
};

void CompareTrack(const SentenceList& sent, const SentenceList& unit, CheckReport& report) {
  gpx::SplitLine sentSplit, unitSplit;
  TrackPoint first, s, u;
  // Where the sent points begin on the unit.
  std::size_t offset = unit.size();
  bool haveFirst = false;
  // Looks for the first sent point that can be read and uses it to find the start on the unit,
  // which may hold older points before it.
  for (std::size_t k = 0; k < sent.size() && !haveFirst; ++k) haveFirst = ReadPoint(sent[k], sentSplit, first);
  for (std::size_t i = 0; haveFirst && i < unit.size() && offset == unit.size(); ++i)
    if (ReadPoint(unit[i], unitSplit, u) && first.Equals(u)) offset = i;
  // Without a match the sent points are taken to be the unit's last ones: 40 sent and 100 held
  // give offset 60. If the unit holds no more than was sent, the comparison starts at 0.
  if (offset == unit.size()) offset = unit.size() > sent.size() ? unit.size() - sent.size() : 0;

  CheckTally& tally = report.Of(BackupKind::Track);
  tally.checked = true;
  PointItems items(report);
  std::size_t number = 0, j = offset, paired = 0;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    if (!ReadPoint(sent[k], sentSplit, s)) continue;
    // Counts readable sent points only, from 1, which gives PointItems its numbers without gaps.
    ++number;
    // A point the unit sent unreadably is passed over with it.
    bool readable = false;
    while (j < unit.size() && !(readable = ReadPoint(unit[j], unitSplit, u))) ++j;
    // The unit's points are used up, and j stays at the end, so the remaining sent points come out
    // as missing as well.
    if (!readable) {
      ++tally.missing;
      items.Add(number, ItemStatus::Missing, {});
      continue;
    }
    ++j;
    ++paired;
    std::vector<FieldDifference> differences;
    s.Differences(u, differences);
    if (differences.empty()) {
      ++tally.equal;
      items.Add(number, ItemStatus::Equal, {});
    } else {
      ++tally.differ;
      items.Add(number, ItemStatus::Differs, std::move(differences));
    }
  }
  // Counts what lies before the offset, what is left at the end and unreadable sentences: 100 held
  // and 40 paired give 60. Each pair uses up its own unit sentence, so the difference cannot go
  // below zero.
  tally.extra = static_cast<int32_t>(unit.size() - paired);
}

}  // namespace

// Adds to the report and clears nothing, so it is to be called once for each list. The family's
// rules matter for waypoint names alone.
void CompareList(BackupKind list, const SentenceList& sent, const SentenceList& unit, const gpx::UnitRules& rules,
                 CheckReport& report) {
  switch (list) {
    case BackupKind::Waypoints:
      CompareByKey(list, Waypoints(sent, rules), Waypoints(unit, rules), report);
      break;
    case BackupKind::Routes:
      CompareByKey(list, Routes(sent), Routes(unit), report);
      break;
    case BackupKind::Track:
      CompareTrack(sent, unit, report);
      break;
  }
}

}  // namespace trelkin
