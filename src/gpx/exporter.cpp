/*
 * Turns a backup into GPX text by reading the file up to twice and sorting its lines with one
 * classifier. Sentences to be written are parsed into member records, which the writing methods
 * use at once; other lines wait in a pending list and attach to the next valid sentence. Waypoints
 * go to the output and into a map, track points go through a buffer to a spool, and the second
 * read places route points from that map. The head must come before the waypoints, and the spooled
 * track and left-over lines after the routes.
 */
#include "gpx/exporter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gpx/backup_header.h"
#include "gpx/family.h"
#include "gpx/geo.h"
#include "gpx/gpxformat.h"
#include "gpx/linereader.h"
#include "gpx/sentence.h"
#include "gpx/text.h"
#include "platform/paths.h"

namespace trelkin::gpx {
namespace {

// Lines kept for the next sentence are bounded; beyond this many bytes the
// rest are dropped (with one warning) rather than filling memory.
constexpr std::size_t kMaxPendingBytes = 1 << 20;
// Damaged sentences named one by one before only their count is given.
constexpr long kDamagedShown = 20;

enum class Pass { Waypoints, Routes };

// What a route point borrows from the waypoint of its name. The comment is stored already decoded
// and made displayable, so it is written without a second conversion; the icon stays a code, to be
// named when the route is written.
struct KnownWaypoint {
  double lat = 0, lon = 0;
  bool hasEle = false;
  double ele = 0;
  std::string comment, icon;
  bool hasIcon = false;  // a plain waypoint sentence has none
};

// One line of the backup, sorted out the same way in every pass, so lines
// between sentences attach to the same sentence each time.
struct Classified {
  bool sentence = false;  // a valid list sentence
  bool damaged = false;
  SentenceKind kind = SentenceKind::Other;
  std::string problem;
};

// Good for one run: map, flags and counters are not all reset between runs. The constructor's
// arguments are held by reference and must outlive the object.
class Exporter {
 public:
  Exporter(const std::string& displayName, const std::string& creator, const std::string& spoolFolder, Output& out,
           const WarningSink& warn, ExportCounts& counts)
      : name_(displayName), creator_(creator), spoolFolder_(spoolFolder), out_(out), warn_(warn), counts_(counts) {}

  bool Run(const std::string& path, std::string& error) {
    if (!reader_.Open(path)) {
      error = name_ + ": cannot open: " + reader_.error();
      return false;
    }
    if (!CheckLooksLikeBackup(error)) return false;
    // Rewinding comes before the first pass too, since the check has already consumed lines. The
    // second pass is left out when the first found no valid route sentence, which saves a full
    // read.
    for (const Pass pass : {Pass::Waypoints, Pass::Routes}) {
      if (pass == Pass::Routes && lastRouteLine_ == 0) continue;
      if (!reader_.Rewind()) {
        error = name_ + ": " + reader_.error();
        return false;
      }
      if (!RunPass(pass, error)) return false;
    }
    return Finish(error);
  }

 private:
  // The first line that is not empty must begin as a backup's lines do.
  bool CheckLooksLikeBackup(std::string& error) {
    std::string_view line;
    bool tooLong = false;
    while (reader_.Next(line, tooLong)) {
      std::size_t i = 0;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) continue;
      if (line[i] == ';' || line[i] == '$' || line[i] == '!' || line[i] == '#') return true;
      error = name_ + ":" + std::to_string(reader_.lineNumber()) +
              ": not a Trelkin backup (its lines begin with ';' or '$')";
      return false;
    }
    // The loop ends alike on a failure and at the end of the file, so the reader's error is looked
    // at before the file is called empty.
    if (!reader_.error().empty()) {
      error = name_ + ": cannot read: " + reader_.error();
      return false;
    }
    error = name_ + ": the file is empty";
    return false;
  }

  // Decides what a line is and, for a sentence that will be written, leaves its fields in split_
  // and in wpt_, rte_ or trk_. Later sentences overwrite these, so the caller must use them before
  // reading on. A line with neither flag set is plain text to keep.
  Classified Classify(std::string_view line, bool tooLong) {
    Classified c;
    if (line.empty() || line[0] != '$') return c;
    // Later passes know from the first which lines are damaged, and parse
    // only the sentences they write.
    if (pass_ != Pass::Waypoints) {
      const auto number = static_cast<uint32_t>(reader_.lineNumber());
      while (nextDamaged_ < damaged_.size() && damaged_[nextDamaged_] < number) ++nextDamaged_;
      if (nextDamaged_ < damaged_.size() && damaged_[nextDamaged_] == number) {
        c.damaged = true;
        return c;
      }
      c.kind = QuickKind(line);
      if (c.kind != SentenceKind::Route) {
        c.sentence = c.kind != SentenceKind::Other;
        return c;
      }
    }
    if (tooLong) {
      c.damaged = true;
      c.problem = "line too long";
      return c;
    }
    if (!SplitSentence(line, split_, c.problem)) {
      c.damaged = true;
      return c;
    }
    c.kind = KindOf(split_.address);
    bool ok = true;
    switch (c.kind) {
      case SentenceKind::Waypoint: ok = ParseWaypoint(split_, wpt_, c.problem); break;
      // Type 37 has no icons in its route sentences, so the fields cannot be told apart without
      // the unit's rules. The unit header above must therefore be taken in before the sentence is
      // parsed.
      case SentenceKind::Route: ok = ParseRoute(split_, RulesForTypeId(unit_.typeId).routeIcons, rte_, c.problem); break;
      case SentenceKind::Track: ok = ParseTrack(split_, trk_, c.problem); break;
      case SentenceKind::Other: return c;  // kept as a line
    }
    c.damaged = !ok;
    c.sentence = ok;
    return c;
  }

  // The kind by the address alone, for a sentence known to be valid.
  static SentenceKind QuickKind(std::string_view line) {
    const std::size_t comma = line.find(',');
    const std::size_t star = line.rfind('*');
    // npos is the largest value, so min picks the earlier mark, or the one that exists. In
    // "$GPWPL,..." the comma is at 6, and substr(1, 5) gives GPWPL.
    const std::size_t end = std::min(comma, star);
    return end == std::string_view::npos ? SentenceKind::Other : KindOf(line.substr(1, end - 1));
  }

  // Both passes start from the same empty state, because the unit header and the kept lines must
  // build up in the second read as they did in the first. Otherwise routes would be parsed by the
  // wrong unit's rules.
  bool RunPass(Pass pass, std::string& error) {
    pass_ = pass;
    nextDamaged_ = 0;
    pending_.clear();
    pendingBytes_ = 0;
    unit_ = UnitHeader();
    std::string_view line;
    bool tooLong = false;
    while (reader_.Next(line, tooLong)) {
      UnitHeader header;
      if (ParseUnitLine(line, header)) {
        unit_ = header;
        if (!first_.seen) first_ = header;
      }
      if (created_.empty() && ParseCreatedLine(line, created_)) created_ += "T00:00:00Z";
      const Classified c = Classify(line, tooLong);
      // A damaged line leaves pending_ alone, so the lines kept above it attach to the next valid
      // sentence. It does not end a route being gathered either.
      if (c.damaged) {
        if (pass == Pass::Waypoints) {
          damaged_.push_back(static_cast<uint32_t>(reader_.lineNumber()));
          if (++counts_.skipped <= kDamagedShown)
            warn_(name_ + ":" + std::to_string(reader_.lineNumber()) + ": damaged sentence skipped (" + c.problem + ")");
        }
        continue;
      }
      if (!c.sentence) {
        Keep(line);
        continue;
      }
      // The head waits for the first valid sentence so that the unit and date lines above it can
      // fill the metadata. Such lines further down come too late for it.
      if (pass == Pass::Waypoints && !started_) Start();
      if (pass == Pass::Waypoints && c.kind == SentenceKind::Route) lastRouteLine_ = reader_.lineNumber();
      if (c.kind == SentenceKind::Waypoint && pass == Pass::Waypoints) WriteWaypoint(line);
      else if (c.kind == SentenceKind::Route && pass == Pass::Routes) AddRouteSentence(line);
      else if (c.kind == SentenceKind::Track && pass == Pass::Waypoints && !WriteTrackPoint(line, error)) return false;
      else if (pass == Pass::Routes && c.kind != SentenceKind::Route) EndRoute();
      pending_.clear();
      pendingBytes_ = 0;
      if (!out_.ok()) break;
      // The routes pass has nothing more to find after the last route sentence.
      if (pass == Pass::Routes && reader_.lineNumber() >= lastRouteLine_) break;
    }
    if (!reader_.error().empty()) {
      error = name_ + ":" + std::to_string(reader_.lineNumber() + 1) + ": cannot read: " + reader_.error();
      return false;
    }
    if (pass == Pass::Waypoints && !started_) Start();
    if (pass == Pass::Waypoints && counts_.skipped > kDamagedShown)
      warn_(name_ + ": " + std::to_string(counts_.skipped - kDamagedShown) + " more damaged sentences skipped");
    // Lines after the last valid sentence have none to attach to. They are saved now because the
    // second pass clears pending_.
    if (pass == Pass::Waypoints) trailing_ = pending_;
    if (pass == Pass::Routes) EndRoute();
    if (!out_.ok()) {
      error = "cannot write: " + out_.error();
      return false;
    }
    return true;
  }

  // The limit of 1048576 bytes is per sentence, since pendingBytes_ returns to zero with each
  // valid one. A line is kept or dropped whole, and the warning is given once per file, in the
  // first pass.
  void Keep(std::string_view line) {
    if (pendingBytes_ + line.size() > kMaxPendingBytes) {
      if (!pendingDropped_ && pass_ == Pass::Waypoints)
        warn_(name_ + ":" + std::to_string(reader_.lineNumber()) + ": too many lines between sentences; the rest are not kept");
      pendingDropped_ = pass_ == Pass::Waypoints ? true : pendingDropped_;
      return;
    }
    pendingBytes_ += line.size();
    pending_.emplace_back(line);
  }

  void Start() {
    started_ = true;
    std::string& b = out_.Buffer();
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"";
    AppendXmlEscaped(b, DisplayText(creator_));
    b += "\" xmlns=\"";
    b += kGpx11Namespace;
    b += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:trelkin=\"";
    b += kTrelkinNamespace;
    b += "\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    b += "  <metadata>\n    <name>";
    AppendXmlEscaped(b, DisplayText(BaseName(name_)));
    b += "</name>\n";
    if (first_.seen) {
      b += "    <desc>";
      AppendXmlEscaped(b, DisplayText("GPS unit " + first_.name + ", type " + std::to_string(first_.typeId) +
                                      ", revision " + first_.revision));
      b += "</desc>\n";
    }
    if (!created_.empty()) b += "    <time>" + created_ + "</time>\n";
    b += "  </metadata>\n";
    out_.MaybeFlush();
  }

  void AppendExtensions(std::string& b, std::string_view sentence, const char* indent) {
    b += indent;
    b += "<extensions>\n";
    for (const std::string& line : pending_) AppendLine(b, kLineElement, line, indent);
    AppendLine(b, kSentenceElement, sentence, indent);
    b += indent;
    b += "</extensions>\n";
  }

  static void AppendLine(std::string& b, std::string_view element, std::string_view line, const char* indent) {
    b += indent;
    b += "  <trelkin:";
    b += element;
    b += '>';
    AppendVerbatimXml(b, line);
    b += "</trelkin:";
    b += element;
    b += ">\n";
  }

  // element brings its own indent and opening bracket, as in "  <wpt". Seven decimals of a degree
  // are steps of about 1 cm on the ground.
  static void AppendPosition(std::string& b, const char* element, double lat, double lon) {
    b += element;
    b += " lat=\"";
    AppendFixed(b, lat, 7);
    b += "\" lon=\"";
    AppendFixed(b, lon, 7);
    b += "\">\n";
  }

  static void AppendText(std::string& b, const char* indent, const char* element, std::string_view text) {
    b += indent;
    b += '<';
    b += element;
    b += '>';
    AppendXmlEscaped(b, text);
    b += "</";
    b += element;
    b += ">\n";
  }

  void WriteWaypoint(std::string_view sentence) {
    const Family family = FamilyForTypeId(unit_.typeId);
    std::string& b = out_.Buffer();
    AppendPosition(b, "  <wpt", wpt_.lat, wpt_.lon);
    if (wpt_.hasEle) {
      b += "    <ele>";
      AppendShortest(b, wpt_.ele);
      b += "</ele>\n";
    }
    const std::string name = DisplayText(DecodeEscHex(wpt_.name));
    const std::string comment = DisplayText(DecodeEscHex(wpt_.comment));
    if (!name.empty()) AppendText(b, "    ", "name", name);
    if (!comment.empty()) AppendText(b, "    ", "cmt", comment);
    if (split_.address != "GPWPL") AppendText(b, "    ", "sym", IconName(family, wpt_.icon));
    AppendExtensions(b, sentence, "    ");
    b += "  </wpt>\n";
    out_.MaybeFlush();
    ++counts_.waypoints;
    // The key is the name as parsed, before decoding, which is also how route points look it up.
    // When a name occurs twice the later waypoint replaces the earlier, and since routes are
    // written in the second pass, that holds even for routes standing above it.
    waypoints_[wpt_.name] = {wpt_.lat, wpt_.lon, wpt_.hasEle, wpt_.ele, comment, wpt_.icon, split_.address != "GPWPL"};
  }

  void AddRouteSentence(std::string_view sentence) {
    // A route goes on while the number's text stays the same and the index rises. Indexes 1, 2, 3
    // and then 1 under the same number make two routes.
    if (!route_.empty() && (rte_.number != routeNumber_ || rte_.index <= routeIndex_)) EndRoute();
    RouteSentence& s = route_.emplace_back();
    s.lines = pending_;
    s.sentence = sentence;
    s.record = rte_;
    s.family = FamilyForTypeId(unit_.typeId);
    s.line = reader_.lineNumber();
    routeNumber_ = rte_.number;
    routeIndex_ = rte_.index;
  }

  // Writes the gathered route and empties the list. With nothing gathered it does nothing, so
  // RunPass can call it at each waypoint or track sentence and once more at the end. Name and
  // number come from the first sentence.
  void EndRoute() {
    if (route_.empty()) return;
    std::string& b = out_.Buffer();
    b += "  <rte>\n";
    const RouteRecord& head = route_.front().record;
    if (!head.routeName.empty()) AppendText(b, "    ", "name", DisplayText(DecodeEscHex(head.routeName)));
    int number = 0;
    const auto [end, ec] = std::from_chars(head.number.data(), head.number.data() + head.number.size(), number);
    // GPX takes a non-negative integer here, so the whole text must be one: "07" gives 7, while
    // "-1", "5A" or an empty text leave the element out.
    if (ec == std::errc() && end == head.number.data() + head.number.size() && number >= 0) {
      b += "    <number>" + std::to_string(number) + "</number>\n";
    }
    // The GPX schema puts a route's extensions before its points, so the sentences are written as
    // one block first.
    b += "    <extensions>\n";
    for (const RouteSentence& s : route_) {
      for (const std::string& line : s.lines) AppendLine(b, kLineElement, line, "    ");
      AppendLine(b, kSentenceElement, s.sentence, "    ");
    }
    b += "    </extensions>\n";
    for (const RouteSentence& s : route_) {
      for (const RoutePoint& p : s.record.points) {
        const auto found = waypoints_.find(p.name);
        const std::string name = DisplayText(DecodeEscHex(p.name));
        if (found == waypoints_.end()) {
          warn_(name_ + ":" + std::to_string(s.line) + ": route " + DisplayText(head.number) + ": no waypoint named \"" +
                name + "\" in the backup; the point is kept without its position");
          // GPX requires lat and lon on a point, so zeros stand in, and the desc below says the
          // position is unknown.
          AppendPosition(b, "    <rtept", 0, 0);
        } else {
          AppendPosition(b, "    <rtept", found->second.lat, found->second.lon);
          if (found->second.hasEle) {
            b += "      <ele>";
            AppendShortest(b, found->second.ele);
            b += "</ele>\n";
          }
        }
        if (!name.empty()) AppendText(b, "      ", "name", name);
        if (found != waypoints_.end() && !found->second.comment.empty())
          AppendText(b, "      ", "cmt", found->second.comment);
        if (found == waypoints_.end()) AppendText(b, "      ", "desc", "position unknown: no waypoint of this name");
        // A route without icons shows the waypoint's own.
        const bool own = p.icon.empty() && found != waypoints_.end();
        if (own ? found->second.hasIcon : !p.icon.empty())
          AppendText(b, "      ", "sym", IconName(s.family, own ? found->second.icon : p.icon));
        b += "    </rtept>\n";
        ++counts_.routePoints;
      }
    }
    b += "  </rte>\n";
    out_.MaybeFlush();
    ++counts_.routes;
    route_.clear();
  }

  // One line per track point: the bulk of a large file. Track points come
  // last in GPX but are read with the waypoints, so they wait in a scratch
  // file until the routes are written.
  bool WriteTrackPoint(std::string_view sentence, std::string& error) {
    // The scratch file is made at the first track point, so a backup without a track needs none.
    if (counts_.trackPoints == 0 && !spool_.Open(spoolFolder_)) {
      error = "cannot make a scratch file in " + spool_.error();
      return false;
    }
    std::string& b = track_;
    b += "      <trkpt lat=\"";
    AppendFixed(b, trk_.lat, 7);
    b += "\" lon=\"";
    AppendFixed(b, trk_.lon, 7);
    b += "\">";
    if (trk_.hasEle) {
      b += "<ele>";
      AppendShortest(b, trk_.ele);
      b += "</ele>";
    }
    const bool timed = UnitTimeToIso(trk_.time, trk_.date, iso_);
    if (timed) {
      b += "<time>";
      b += iso_;
      b += "</time>";
    }
    // A point whose sentence an import makes again exactly from the GPX
    // fields does not need it kept: that keeps large tracks small.
    if (pending_.empty() && MadeAgainExactly(sentence, timed)) {
      b += "</trkpt>\n";
    } else {
      b += "<extensions>";
      for (const std::string& line : pending_) {
        b += "<trelkin:line>";
        AppendVerbatimXml(b, line);
        b += "</trelkin:line>";
      }
      b += "<trelkin:sentence>";
      AppendVerbatimXml(b, sentence);
      b += "</trelkin:sentence></extensions></trkpt>\n";
    }
    if (b.size() >= 1 << 16) {
      spool_.Put(b);
      b.clear();
    }
    ++counts_.trackPoints;
    if (!spool_.ok()) {
      error = "cannot write a scratch file: " + spool_.error();
      return false;
    }
    return true;
  }

  // True when the sentence an import makes from this point's GPX fields
  // (the written decimal degrees, altitude and time) is the source sentence.
  bool MadeAgainExactly(std::string_view sentence, bool timed) {
    if (!trk_.hasEle) return false;
    number_.clear();
    // The check parses the seven written decimals instead of using trk_.lat, because an import
    // sees just that text and the rounding may change the sentence it makes.
    AppendFixed(number_, trk_.lat, 7);
    double lat = 0, lon = 0;
    if (!ParseDecimal(number_, lat)) return false;
    number_.clear();
    AppendFixed(number_, trk_.lon, 7);
    if (!ParseDecimal(number_, lon)) return false;
    time_.clear();
    date_.clear();
    if (timed && !IsoToUnitTime(iso_, time_, date_)) return false;
    made_.clear();
    AppendTrackSentence(made_, lat, lon, trk_.ele, time_, date_);
    return made_ == sentence;
  }

  bool Finish(std::string& error) {
    std::string& b = out_.Buffer();
    if (counts_.trackPoints > 0) {
      b += "  <trk>\n    <extensions><trelkin:";
      b += kCanonicalElement;
      b += "/></extensions>\n    <trkseg>\n";
      // The last points are still in track_ and must reach the spool before it is copied, or the
      // track would end early.
      spool_.Put(track_);
      track_.clear();
      // When the output is what failed, the scratch file is not blamed; the check of Flush below
      // is left to report it.
      if (!spool_.CopyTo(out_) && out_.ok()) {
        error = "cannot read back the scratch file: " + spool_.error();
        return false;
      }
      out_.Buffer() += "    </trkseg>\n  </trk>\n";
    }
    std::string& tail = out_.Buffer();
    // GPX places extensions of the whole document last in the root element, hence after the track.
    if (!trailing_.empty()) {
      tail += "  <extensions>\n";
      for (const std::string& line : trailing_) AppendLine(tail, kLineElement, line, "  ");
      tail += "  </extensions>\n";
    }
    tail += "</gpx>\n";
    if (!out_.Flush()) {
      error = "cannot write: " + out_.error();
      return false;
    }
    return true;
  }

  // Holds copies, because pending_ is cleared and rte_ and unit_ may change before the route is
  // written.
  struct RouteSentence {
    std::vector<std::string> lines;
    std::string sentence;
    RouteRecord record;
    Family family = Family::F315;
    long line = 0;
  };

  const std::string& name_;
  const std::string& creator_;
  const std::string& spoolFolder_;
  Output& out_;
  const WarningSink& warn_;
  ExportCounts& counts_;
  LineReader reader_;
  Pass pass_ = Pass::Waypoints;
  SplitLine split_;
  WaypointRecord wpt_;
  RouteRecord rte_;
  TrackRecord trk_;
  UnitHeader unit_, first_;
  std::string created_, iso_, number_, time_, date_, made_;
  std::vector<std::string> pending_, trailing_;
  Spool spool_;
  std::string track_;  // track points not yet in the scratch file
  std::size_t pendingBytes_ = 0;
  bool pendingDropped_ = false;
  bool started_ = false;
  std::unordered_map<std::string, KnownWaypoint> waypoints_;
  std::vector<RouteSentence> route_;
  std::vector<uint32_t> damaged_;  // line numbers, in order
  long lastRouteLine_ = 0;         // of the last valid route sentence
  std::size_t nextDamaged_ = 0;
  std::string routeNumber_;
  int routeIndex_ = 0;
};

}  // namespace

bool ExportBackup(const std::string& path, const std::string& displayName, const std::string& creator,
                  const std::string& spoolFolder, Output& out, const WarningSink& warn, ExportCounts& counts,
                  std::string& error) {
  // counts must come in at zero, since its fields also steer the run: they decide when the scratch
  // file is opened and how many damaged sentences are named.
  Exporter exporter(displayName, creator, spoolFolder, out, warn, counts);
  return exporter.Run(path, error);
}

}  // namespace trelkin::gpx
