/*
 * Turns GPX inputs into lines of sentences for a unit, reusing the sentences kept in the files
 * wherever they still agree with the GPX fields around them. ImportGpx drives one Importer, which
 * is the sink ReadGpx calls: waypoints and routes are stored in memory, while track output goes
 * straight to a scratch spool. After the last input, route points are tied to waypoints by index,
 * the limits are applied and names are settled, in that order. Only then does Write put out the
 * lists, the spooled tracks and the trailing lines. When a threaded reading leaves doubt about
 * warnings or errors, its result is discarded and everything is read again on one thread.
 */
#include "gpx/importer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "gpx/geo.h"
#include "gpx/gpxreader.h"
#include "gpx/sentence.h"
#include "gpx/text.h"

namespace trelkin::gpx {
namespace {

// Warnings of one kind shown one by one before only the count is given.
constexpr long kWarningsShown = 10;
// Counted over all inputs together, kept and converted routes alike; going over it ends the import
// with an error.
constexpr std::size_t kMaxStoredRoutePoints = 100000;
// A difference of 1e-6 degrees of latitude is about 0.1 metre on the ground.
constexpr double kSamePosition = 1e-6;  // degrees

// The values index changes_, kChangeTexts and kChangeNames, so all three follow this order, and it
// is also the order of the summary. kChangeKinds must stay last because it is the array size.
enum Change {
  kNamesShortened,
  kNamesReplaced,
  kNamesUnique,
  kNamesMadeUp,
  kCommentsCut,
  kCommentsReplaced,
  kIconsDefaulted,
  kRoutePointsAdded,
  kRoutePointsUnplaced,
  kNoPosition,
  kNoTime,
  kWaypointsDropped,
  kCommentsDropped,
  kRoutePointsDropped,
  kRoutesDropped,
  kChangeKinds
};

// One entry for each Change, in the same order. An entry left out still compiles, but shifts the
// later texts and leaves a null pointer at the end; kChangeNames works the same way.
constexpr const char* kChangeTexts[kChangeKinds] = {
    "names shortened",
    "names with characters replaced or dropped",
    "names changed to be unique",
    "names made up for waypoints without one",
    "comments cut to 46 characters",
    "comments with characters replaced or dropped",
    "icons defaulted (symbol not known to the unit)",
    "route points added as waypoints",
    "route points without position or waypoint dropped",
    "points without a valid position skipped",
    "track points without a time",
    "waypoints dropped (--truncate)",
    "comments dropped (--truncate)",
    "route points dropped with their waypoints (--truncate)",
    "routes dropped, no point left (--truncate)",
};

// The kinds of change as a front end gets them; the ones counted only come
// with their count (see ImportChange).
constexpr const char* kChangeNames[kChangeKinds] = {
    "name-shortened",
    "name-characters",
    "name-unique",
    "name-made-up",
    "comment-cut",
    "comment-characters",
    "icon-defaulted",
    "route-point-added",
    "route-point-dropped",
    "no-position",
    "track-point-no-time",
    "waypoints-dropped",
    "comment-dropped",
    "route-points-dropped",
    "route-dropped",
};

// Positions are compared as FormatDegMin writes them, so two points share a key when their
// formatted positions are equal, even if the doubles differ slightly. The \x01, which XML 1.0 text
// cannot contain, keeps the end of a name from running into the digits.
std::string Key(const std::string& name, double lat, double lon) {
  std::string a, b;
  char h1 = 'N', h2 = 'E';
  FormatDegMin(lat, true, a, h1);
  FormatDegMin(lon, false, b, h2);
  return name + '\x01' + a + h1 + b + h2;
}

// A text without the white space a pretty-printing program may add around it.
std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // The result points into the caller's text. A temporary passed in must therefore live as long as
  // the view is used, as it does within a single comparison.
  return text;
}

// Only ASCII letters change, so other bytes compare as they are. Names are folded before they go
// into the set of used names, which makes "Hut" and "HUT" clash.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Either verbatim, with the sentence written as it came, or converted, with the sentence built
// from the other fields in WriteLists. Routes refer to a waypoint by its index, so after
// ResolveRoutes the list may be cut at its end but not reordered.
struct StoredWaypoint {
  bool verbatim = false;
  std::vector<std::string> lines;  // verbatim: lines before the sentence
  std::string sentence;            // verbatim
  std::string unitName;            // name field as sent (verbatim: as in the sentence)
  std::string gpxName;             // for matching route points
  double lat = 0, lon = 0, ele = 0;
  std::string comment;             // converted: reduced comment
  std::string icon;                // converted: icon code
  bool hasComment = false;
  bool derived = false;            // made from a route point
};

// A copy of what conversion needs, held until all inputs are read, because the matching waypoint
// may come later or in another file.
struct StoredRoutePoint {
  std::string gpxName;
  bool hasPosition = false;
  double lat = 0, lon = 0, ele = 0;
  bool hasEle = false;
  std::string cmt, sym;
  long line = 0, column = 0;
  // Stays -1 for the points of verbatim routes, which are written without looking at waypoints.
  int waypoint = -1;  // index into the waypoints once resolved
};

// A verbatim route is written from kept alone; a converted one is written from points and gets its
// number only in WriteLists.
struct StoredRoute {
  bool verbatim = false;
  std::vector<KeptLine> kept;  // verbatim
  std::string number;          // verbatim: the route number of its sentences
  std::vector<StoredRoutePoint> points;
  std::string where;  // file:line:column of the route
  std::string file;
  std::string name;   // as the GPX file names it
};

// A track point's sentences: the kept ones when they still agree with the
// point, else one made from its fields.
class TrackPointWriter : public TrackWriter {
 public:
  // Appends to out without clearing it, and expects a point that has a position. The members are
  // working buffers, so one writer must not be shared between threads.
  void Point(const GpxPoint& p, std::string& out, TrackTally& tally) override {
    ++tally.points;
    // The last kept entry has to be the point's own sentence; anything before it is only carried
    // along.
    if (p.kept.size() >= 1 && p.kept.back().sentence && p.kept.back().valid) {
      // Agreement here means position: with lat 48.1234567 against 48.1234570 the difference is
      // 3e-7 and the kept text is used, while a difference of 2e-6 sends the point to conversion.
      if (SplitSentence(p.kept.back().text, split_, problem_) && split_.address == "PMGNTRK" &&
          ParseTrack(split_, trk_, problem_) && std::fabs(trk_.lat - p.lat) < kSamePosition &&
          std::fabs(trk_.lon - p.lon) < kSamePosition) {
        for (const KeptLine& k : p.kept) {
          if (!k.valid) continue;
          out += k.text;
          out += "\r\n";
        }
        // Leaves converted and noTime untouched, so a file whose points all end here does not
        // cause the lines that announce a conversion.
        return;
      }
    }
    // A canonical point of an export is no conversion: its sentence is
    // made again exactly.
    const bool canonical = p.canonical && p.kept.empty();
    if (!canonical) tally.converted = true;
    time_.clear();
    date_.clear();
    if (p.time.empty() || !IsoToUnitTime(p.time, time_, date_)) {
      if (!canonical) ++tally.noTime;
      // Cleared again so that a failed conversion cannot leave part of a time or date in the
      // sentence.
      time_.clear();
      date_.clear();
    }
    AppendTrackSentence(out, p.lat, p.lon, p.hasEle ? p.ele : 0, time_, date_);
    out += "\r\n";
  }

 private:
  SplitLine split_;
  TrackRecord trk_;
  std::string problem_, time_, date_;
};

// Read must succeed before Write is called, and each is meant to run once: Read adds to what is
// already stored, and Write moves the details out.
class Importer : public GpxSink {
 public:
  Importer(const ImportOptions& options, const WarningSink& warn, ImportCounts& counts)
      : o_(options), warn_(warn), counts_(counts) {}

  // Reads every input and settles what to write; false with error set.
  bool Read(const std::vector<ImportInput>& inputs, std::string& error) {
    // The spool has to be open before the first file, since track points are put into it while
    // reading.
    if (!spool_.Open(o_.spoolFolder)) {
      error = "cannot make a scratch file in " + spool_.error();
      return false;
    }
    for (const ImportInput& input : inputs) {
      // Points into the caller's inputs; the callbacks use it to name the file in warnings and
      // errors.
      file_ = &input.displayName;
      if (!ReadGpx(input.path, input.displayName, *this, error, o_.reading, &split_)) return false;
      // The track callbacks do not report a failed Put, so the state of the spool is checked after
      // each file.
      if (!spool_.ok()) {
        error = "cannot write a scratch file: " + spool_.error();
        return false;
      }
    }
    // track_ sums over all inputs, so it is transferred once after the loop; doing this for each
    // file would count earlier points again.
    counts_.trackPoints = track_.points;
    changes_[kNoTime] += track_.noTime;
    converted_ = converted_ || track_.converted;
    // Points without a valid position count for nothing here, but a stored route or a single
    // trailing line is enough to go on.
    if (seenWaypoints_ == 0 && routes_.empty() && counts_.trackPoints == 0 && trailing_.empty()) {
      error = "nothing to import: no waypoint, route or track point with a position in ";
      error += inputs.size() == 1 ? inputs[0].displayName : "the files";
      return false;
    }
    // Resolving comes first because it can add waypoints that count towards the limits. Naming
    // comes last so that dropped waypoints take no names; routes hold indexes, not names, and are
    // not disturbed by it.
    if (!ResolveRoutes() || !ApplyLimits(error)) return false;
    NameWaypoints();
    return true;
  }

  // Whether any track was read on several threads so far.
  bool Split() const { return split_; }

  bool Write(Output& out, std::string& error) {
    WriteLists(out);
    // If the output itself failed, this branch is passed over and Flush below reports it, so the
    // message blames the right side.
    if (!spool_.CopyTo(out) && out.ok()) {
      error = "cannot read back the scratch file: " + spool_.error();
      return false;
    }
    for (const std::string& line : trailing_) PutLine(out, line);
    if (!out.Flush()) {
      error = "cannot write: " + out.error();
      return false;
    }
    for (int k = 0; k < kChangeKinds; ++k)
      if (changes_[k] > 0) counts_.changes.emplace_back(kChangeTexts[k], changes_[k]);
    if (o_.detailChanges) {
      counts_.details = std::move(details_);
      // These kinds are counted without going through Changed, so each gets one entry here with
      // its total.
      for (const int k : {kNoPosition, kNoTime, kWaypointsDropped})
        if (changes_[k] > 0) counts_.details.push_back({kChangeNames[k], "", "", "", changes_[k]});
    }
    return true;
  }

  bool Waypoint(GpxPoint& p, std::string& /*error*/) override {
    if (!p.hasPosition) {
      NoPosition(p, "waypoint");
      return true;
    }
    ++seenWaypoints_;
    // Memory stays bounded while seenWaypoints_ goes on growing, so ApplyLimits can still report
    // the true number.
    if (waypoints_.size() >= kMaxWaypoints) return true;  // counted for the limit only
    StoredWaypoint w;
    w.gpxName = p.name;
    w.lat = p.lat;
    w.lon = p.lon;
    // VerbatimWaypoint fills w only once every check has passed, so after a false the conversion
    // below starts from name and position alone.
    if (VerbatimWaypoint(p, w)) {
      waypoints_.push_back(std::move(w));
      return true;
    }
    converted_ = true;
    w.ele = p.hasEle ? p.ele : 0;
    ConvertDetails(p.cmt.empty() ? p.desc : p.cmt, p.sym, w);
    waypoints_.push_back(std::move(w));
    return true;
  }

  // The points are stored even for a route that turns out verbatim, because that is decided only
  // after the copy.
  bool Route(GpxRoute& r, std::string& error) override {
    StoredRoute route;
    route.file = *file_;
    route.name = r.name;
    route.where = *file_ + ":" + std::to_string(r.line) + ":" + std::to_string(r.column);
    storedRoutePoints_ += r.points.size();
    if (storedRoutePoints_ > kMaxStoredRoutePoints) {
      error = route.where + ": more than " + std::to_string(kMaxStoredRoutePoints) + " route points in all";
      return false;
    }
    for (GpxPoint& p : r.points) {
      StoredRoutePoint& s = route.points.emplace_back();
      s.gpxName = p.name;
      s.hasPosition = p.hasPosition;
      s.lat = p.lat;
      s.lon = p.lon;
      s.hasEle = p.hasEle;
      s.ele = p.ele;
      s.cmt = p.cmt.empty() ? p.desc : p.cmt;
      s.sym = p.sym;
      s.line = p.line;
      s.column = p.column;
    }
    // A false may leave route.number set from an earlier sentence; that does no harm, as the
    // number is read only for verbatim routes.
    route.verbatim = VerbatimRoute(r, route);
    if (!route.verbatim) converted_ = true;
    if (route.points.empty() && !route.verbatim) {
      warn_(route.where + ": a route without points is left out");
      return true;
    }
    routes_.push_back(std::move(route));
    return true;
  }

  bool TrackPoint(GpxPoint& p, std::string& /*error*/) override {
    if (!p.hasPosition) {
      NoPosition(p, "track point");
      return true;
    }
    // Point appends, so without this the previous point would be spooled again.
    made_.clear();
    writer_.Point(p, made_, track_);
    spool_.Put(made_);
    return true;
  }

  // What a writer puts out depends only on the point it is given, so pieces made by different
  // writers join up to what a single writer would have made.
  std::unique_ptr<TrackWriter> NewTrackWriter() override { return std::make_unique<TrackPointWriter>(); }

  // Called on the reading thread, so spool_ and track_ need no lock.
  void TrackPoints(std::string_view output, const TrackTally& tally) override {
    spool_.Put(output);
    track_.Add(tally);
  }

  void Trailing(std::vector<KeptLine>& lines) override {
    for (const KeptLine& k : lines)
      if (k.valid) trailing_.push_back(k.text);
    lines.clear();
  }

 private:
  void NoPosition(const GpxPoint& p, const char* what) {
    // One counter serves waypoints and track points of all inputs: the tenth is still shown, the
    // eleventh is only counted.
    if (++changes_[kNoPosition] <= kWarningsShown)
      warn_(*file_ + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + what +
            " without a valid lat and lon skipped");
  }

  bool ParseKept(const std::string& sentence) { return SplitSentence(sentence, line_, problem_); }

  // True when the last kept entry is a waypoint sentence that still agrees with the GPX position,
  // name and elevation. An edit to any of these makes the waypoint a converted one.
  bool VerbatimWaypoint(const GpxPoint& p, StoredWaypoint& w) {
    if (p.kept.empty() || !p.kept.back().sentence || !p.kept.back().valid) return false;
    const std::string& sentence = p.kept.back().text;
    if (!ParseKept(sentence) || KindOf(line_.address) != SentenceKind::Waypoint ||
        !ParseWaypoint(line_, wpt_, problem_))
      return false;
    if (std::fabs(wpt_.lat - p.lat) >= kSamePosition || std::fabs(wpt_.lon - p.lon) >= kSamePosition) return false;
    if (Trimmed(DisplayText(DecodeEscHex(wpt_.name))) != Trimmed(p.name)) return false;
    // Half a metre leaves room for rounding: 123.4 against 123 agrees, 124 against 123 does not.
    // An elevation present on one side only is a disagreement.
    if (p.hasEle != wpt_.hasEle || (p.hasEle && std::fabs(p.ele - wpt_.ele) > 0.5)) return false;
    for (std::size_t i = 0; i + 1 < p.kept.size(); ++i)
      if (p.kept[i].valid && !p.kept[i].sentence) w.lines.push_back(p.kept[i].text);
    w.verbatim = true;
    w.sentence = sentence;
    w.unitName = wpt_.name;
    w.hasComment = !wpt_.comment.empty();
    w.ele = wpt_.ele;
    return true;
  }

  // All the route's sentences must carry the same number, and their names, joined in order, must
  // match the points one for one. Two sentences with two names and one name fit a route of three
  // points; a point added, removed or renamed makes the route converted.
  bool VerbatimRoute(const GpxRoute& r, StoredRoute& route) {
    std::vector<std::string> names;
    bool any = false;
    for (const KeptLine& k : r.kept) {
      if (!k.valid) return false;
      if (!k.sentence) continue;
      if (!ParseKept(k.text) || KindOf(line_.address) != SentenceKind::Route ||
          !ParseRoute(line_, true, rte_, problem_))
        return false;
      if (any && rte_.number != route.number) return false;
      route.number = rte_.number;
      any = true;
      for (const RoutePoint& p : rte_.points) names.push_back(DisplayText(DecodeEscHex(p.name)));
    }
    if (!any || names.size() != r.points.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (Trimmed(names[i]) != Trimmed(r.points[i].name)) return false;
    route.kept = r.kept;
    return true;
  }

  // w.gpxName must already be set, because the changes are listed under it.
  void ConvertDetails(const std::string& comment, const std::string& sym, StoredWaypoint& w) {
    const Reduced c = UnitComment(comment);
    if (c.cut) Changed(kCommentsCut, w.gpxName, comment, c.text);
    if (c.replaced) Changed(kCommentsReplaced, w.gpxName, comment, c.text);
    w.comment = c.text;
    w.hasComment = !c.text.empty();
    const Family family = o_.rules.family;
    const std::string_view code = IconCode(family, sym);
    // A missing symbol gets the default icon "a" silently; only a symbol that was given but has no
    // code counts as defaulted.
    if (code.empty() && !sym.empty()) Changed(kIconsDefaulted, w.gpxName, sym, std::string(IconName(family, "a")));
    // A symbol of another name that stands for one of the unit's icons is
    // no fault, but the user sees another name: only listed.
    if (!code.empty() && o_.detailChanges && !EqualIgnoringAsciiCase(sym, IconName(family, code)))
      details_.push_back({"icon-mapped", w.gpxName, sym, std::string(IconName(family, code)), 0});
    w.icon = code.empty() ? "a" : std::string(code);
  }

  // Counts a change of kind, and lists it when asked to.
  void Changed(Change kind, const std::string& item, const std::string& from = {}, const std::string& to = {},
               long count = 0) {
    // The tally grows by one whatever count says; count goes to the list only. Code that drops
    // several at once adds to changes_ itself.
    ++changes_[kind];
    if (o_.detailChanges) details_.push_back({kChangeNames[kind], item, from, to, count});
  }

  // Every converted route point refers to a waypoint: one of the files
  // with its name and position, or a new one made from the point.
  bool ResolveRoutes() {
    std::unordered_map<std::string, int> byKey;
    std::unordered_map<std::string, int> byName;
    for (std::size_t i = 0; i < waypoints_.size(); ++i) {
      // emplace keeps the first entry, so among waypoints with equal keys, or equal names, the
      // earliest one is referred to.
      byKey.emplace(Key(waypoints_[i].gpxName, waypoints_[i].lat, waypoints_[i].lon), static_cast<int>(i));
      byName.emplace(waypoints_[i].gpxName, static_cast<int>(i));
    }
    for (StoredRoute& route : routes_) {
      if (route.verbatim) continue;
      std::vector<StoredRoutePoint> kept;
      for (StoredRoutePoint& p : route.points) {
        if (p.hasPosition) {
          const std::string key = Key(p.gpxName, p.lat, p.lon);
          auto found = byKey.find(key);
          if (found == byKey.end()) {
            StoredWaypoint w;
            w.gpxName = p.gpxName;
            w.lat = p.lat;
            w.lon = p.lon;
            w.ele = p.hasEle ? p.ele : 0;
            w.derived = true;
            ConvertDetails(p.cmt, p.sym, w);
            Changed(kRoutePointsAdded, p.gpxName);
            // Has to grow with waypoints_, since ApplyLimits judges by this number and not by the
            // size of the list.
            ++seenWaypoints_;
            waypoints_.push_back(std::move(w));
            // Entering the new waypoint lets later points share it: if two routes pass "HUT" at
            // the same place, the first adds it and the second finds it. It is not entered in
            // byName, so points without a position match only waypoints read from the files.
            found = byKey.emplace(key, static_cast<int>(waypoints_.size() - 1)).first;
          }
          p.waypoint = found->second;
        } else {
          const auto found = byName.find(p.gpxName);
          if (found == byName.end()) {
            Changed(kRoutePointsUnplaced, p.gpxName);
            warn_(route.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) +
                  ": route point without position and no waypoint of its name; dropped");
            continue;
          }
          p.waypoint = found->second;
        }
        kept.push_back(std::move(p));
      }
      route.points = std::move(kept);
    }
    return true;
  }

  bool ApplyLimits(std::string& error) {
    // Waypoints beyond the stored ones were only counted.
    const long total = seenWaypoints_;
    if (total > static_cast<long>(kMaxWaypoints)) {
      if (!o_.truncate) {
        error = std::to_string(total) + " waypoints (route points that are not waypoints included), more than the " +
                std::to_string(kMaxWaypoints) +
                " a unit takes in one transfer; nothing written (--truncate keeps the first " +
                std::to_string(kMaxWaypoints) + ")";
        return false;
      }
      // Uses the full count, so waypoints that were never stored are included in the number
      // dropped.
      changes_[kWaypointsDropped] += total - static_cast<long>(kMaxWaypoints);
      if (waypoints_.size() > kMaxWaypoints) waypoints_.resize(kMaxWaypoints);
      for (StoredRoute& route : routes_) {
        if (route.verbatim) continue;
        const auto before = route.points.size();
        // Indexes past the cut would reach outside waypoints_ when the route is written. Those
        // below it stay right, because the list was cut only at its end.
        std::erase_if(route.points, [&](const StoredRoutePoint& p) { return p.waypoint >= static_cast<int>(kMaxWaypoints); });
        const auto dropped = static_cast<long>(before - route.points.size());
        changes_[kRoutePointsDropped] += dropped;
        if (dropped > 0 && o_.detailChanges)
          details_.push_back({kChangeNames[kRoutePointsDropped], route.name, "", "", dropped});
      }
      // Counted and listed before the erase below, while the route names are still there.
      for (const StoredRoute& route : routes_)
        if (!route.verbatim && route.points.empty()) Changed(kRoutesDropped, route.name);
      std::erase_if(routes_, [](const StoredRoute& r) { return !r.verbatim && r.points.empty(); });
    }
    // Counted after the cut above, so comments of dropped waypoints do not use up the allowance.
    long commented = 0;
    for (const StoredWaypoint& w : waypoints_) commented += w.hasComment;
    if (commented > static_cast<long>(kMaxCommented)) {
      if (!o_.truncate) {
        error = std::to_string(commented) + " waypoints with a comment, more than the " + std::to_string(kMaxCommented) +
                " a unit takes in one transfer; nothing written (--truncate drops the comments past the " +
                std::to_string(kMaxCommented) + "th)";
        return false;
      }
      long seen = 0;
      for (StoredWaypoint& w : waypoints_) {
        // seen grows only for waypoints with a comment, so the first kMaxCommented comments stay,
        // however many waypoints without one lie between them.
        if (!w.hasComment || ++seen <= static_cast<long>(kMaxCommented)) continue;
        // Must come before the clearing below, since a verbatim comment is read out of the
        // sentence that is about to lose it.
        Changed(kCommentsDropped, w.gpxName, w.verbatim ? CommentOf(w) : w.comment);
        w.hasComment = false;
        w.comment.clear();
        if (w.verbatim) w.sentence = WithField(w.sentence, 8, "");
      }
    }
    return true;
  }

  // Names of verbatim waypoints are reserved first because their sentences are not rewritten for a
  // name; converted ones give way even when they come earlier in the list.
  void NameWaypoints() {
    std::set<std::string> used;
    for (const StoredWaypoint& w : waypoints_)
      if (w.verbatim) used.insert(Fold(DecodeEscHex(w.unitName)));
    long madeUp = 0;
    for (StoredWaypoint& w : waypoints_) {
      if (w.verbatim) continue;
      const Reduced r = UnitName(o_.rules, w.gpxName);
      std::string name = r.text;
      bool madeUpHere = false, madeUnique = false;
      if (name.empty()) {
        madeUpHere = true;
        // The counter only gives the starting number. With WPT2 taken, three nameless waypoints
        // become WPT1, WPT3 and WPT4, given room for four characters.
        name = MakeUnique("WPT", used, ++madeUp);
      } else if (used.count(Fold(name)) > 0) {
        madeUnique = true;
        name = MakeUnique(name, used, 1);
      }
      used.insert(Fold(name));
      w.unitName = name;
      // Each with the name as the unit gets it.
      if (r.cut) Changed(kNamesShortened, w.gpxName, w.gpxName, name);
      if (r.replaced) Changed(kNamesReplaced, w.gpxName, w.gpxName, name);
      if (madeUpHere) Changed(kNamesMadeUp, w.gpxName, w.gpxName, name);
      if (madeUnique) Changed(kNamesUnique, w.gpxName, w.gpxName, name);
    }
  }

  // base with a number at its end (cutting base to fit), the first free one.
  std::string MakeUnique(const std::string& base, const std::set<std::string>& used, long from) const {
    for (long n = from;; ++n) {
      const std::string digits = std::to_string(n);
      if (digits.size() >= o_.rules.maxName) return digits;  // cannot happen below 10^maxName names
      // Keeps stem and digits within maxName. With 6 allowed, "CABINS" becomes "CABIN1", and at
      // the tenth try "CABI10". Spaces left at the cut are removed, so "OLD MILL" with 5 allowed
      // gives "OLD1".
      std::string stem = base.substr(0, o_.rules.maxName - digits.size());
      while (!stem.empty() && stem.back() == ' ') stem.pop_back();
      const std::string candidate = stem + digits;
      if (used.count(Fold(candidate)) == 0) return candidate;
    }
  }

  static void PutLine(Output& out, std::string_view line) {
    out.Put(line);
    out.Put("\r\n");
  }

  void WriteLists(Output& out) {
    // These lines come first, yet depend on whether any track point was converted, which is known
    // only after the last input. That is one reason the tracks wait in the spool.
    if (converted_) {
      PutLine(out, o_.createdLine);
      PutLine(out, DescribeRules(o_.rules));
    }
    for (const StoredWaypoint& w : waypoints_) {
      for (const std::string& line : w.lines) PutLine(out, line);
      PutLine(out, w.verbatim ? w.sentence : WaypointSentence(w.lat, w.lon, w.ele, w.unitName, w.comment, w.icon));
    }
    counts_.waypoints = static_cast<long>(waypoints_.size());
    // Verbatim routes keep their numbers and converted ones fill the gaps: with 1 and 3 taken, the
    // converted routes get 2, 4, 5 and so on.
    std::set<std::string> numbers;
    for (const StoredRoute& r : routes_)
      if (r.verbatim) numbers.insert(r.number);
    int next = 1;
    for (const StoredRoute& r : routes_) {
      ++counts_.routes;
      if (r.verbatim) {
        for (const KeptLine& k : r.kept) PutLine(out, k.text);
        continue;
      }
      while (numbers.count(std::to_string(next)) > 0) ++next;
      const int number = next++;
      // Two points go into each sentence, rounded up: five points make (5 + 1) / 2 = 3 sentences
      // holding 2, 2 and 1.
      const int total = static_cast<int>((r.points.size() + 1) / 2);
      for (int i = 0; i < total; ++i) {
        std::vector<RoutePoint> pair;
        for (std::size_t k = static_cast<std::size_t>(i) * 2; k < r.points.size() && k < static_cast<std::size_t>(i) * 2 + 2; ++k) {
          // Relies on ResolveRoutes having set the index and on ApplyLimits having removed those
          // past the end; unitName below is filled by NameWaypoints.
          const StoredWaypoint& w = waypoints_[static_cast<std::size_t>(r.points[k].waypoint)];
          pair.push_back({w.unitName, w.verbatim ? IconOf(w) : w.icon});
        }
        PutLine(out, RouteSentence(total, i + 1, number, pair, o_.rules.routeIcons));
      }
    }
  }

  // A verbatim waypoint's comment, as the unit meant it.
  static std::string CommentOf(const StoredWaypoint& w) {
    // Parsed anew because StoredWaypoint keeps only the sentence and whether it had a comment.
    // Gives an empty text if parsing fails.
    std::string problem;
    SplitLine s;
    WaypointRecord rec;
    if (SplitSentence(w.sentence, s, problem) && ParseWaypoint(s, rec, problem)) return DisplayText(DecodeEscHex(rec.comment));
    return {};
  }

  // A verbatim waypoint's icon field, for a converted route through it.
  static std::string IconOf(const StoredWaypoint& w) {
    std::string problem;
    SplitLine s;
    WaypointRecord rec;
    if (SplitSentence(w.sentence, s, problem) && ParseWaypoint(s, rec, problem) && !rec.icon.empty()) return rec.icon;
    // The same default ConvertDetails uses for a waypoint without a known symbol.
    return "a";
  }

  // The options, warning sink and counts are held by reference, so they must outlive the importer.
  const ImportOptions& o_;
  const WarningSink& warn_;
  ImportCounts& counts_;
  const std::string* file_ = nullptr;
  Spool spool_;
  std::vector<StoredWaypoint> waypoints_;
  std::vector<StoredRoute> routes_;
  std::vector<std::string> trailing_;
  std::size_t storedRoutePoints_ = 0;
  // At least the size of waypoints_: it also counts those past the limit, and those made from
  // route points.
  long seenWaypoints_ = 0;
  long changes_[kChangeKinds] = {};
  std::vector<ImportChange> details_;
  bool converted_ = false;
  bool split_ = false;
  TrackPointWriter writer_;
  TrackTally track_;
  // Overwritten by each parse of a kept sentence, so the results hold only until the next one.
  SplitLine line_;
  WaypointRecord wpt_;
  RouteRecord rte_;
  std::string problem_, made_;
};

}  // namespace

// Nothing reaches out until a reading has been accepted, so a discarded first attempt leaves no
// partial output.
bool ImportGpx(const std::vector<ImportInput>& inputs, const ImportOptions& options, Output& out,
               const WarningSink& warn, ImportCounts& counts, std::string& error) {
  if (!options.reading.split) {
    Importer importer(options, warn, counts);
    return importer.Read(inputs, error) && importer.Write(out, error);
  }
  // Up to the first piece read on another thread everything happens as on
  // one thread, so the warnings until then are shown as they come; after
  // it, places may be wrong, and any warning or error means reading again.
  long shown = 0;
  bool doubt = false;
  {
    // Kept apart from the caller's counts so that a discarded attempt adds nothing to them.
    ImportCounts first;
    std::unique_ptr<Importer> importer;
    const WarningSink forward = [&](const std::string& text) {
      if (importer->Split()) {
        doubt = true;
      } else {
        ++shown;
        warn(text);
      }
    };
    importer = std::make_unique<Importer>(options, forward, first);
    const bool read = importer->Read(inputs, error);
    // The first reading stands, error included, if no piece was read on another thread; otherwise
    // it stands only if it succeeded without a warning after the split.
    if (!importer->Split() || (read && !doubt)) {
      const bool ok = read && importer->Write(out, error);
      counts = first;
      return ok;
    }
  }
  ImportOptions alone = options;
  alone.reading.split = false;
  // The second reading gives the same first warnings in the same order, so as many as were already
  // shown are swallowed. If three were shown and the fourth raised the doubt, output resumes with
  // the fourth.
  long skip = shown;
  const WarningSink rest = [&](const std::string& text) {
    if (skip > 0) --skip;
    else warn(text);
  };
  error.clear();
  Importer importer(alone, rest, counts);
  return importer.Read(inputs, error) && importer.Write(out, error);
}

}  // namespace trelkin::gpx
