#include "gpx/gpxreader.h"

#include <expat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "gpx/geo.h"
#include "gpx/gpxformat.h"
#include "gpx/text.h"
#include "platform/files.h"

namespace trelkin::gpx {
namespace {

constexpr char kSeparator = '\x01';
constexpr std::size_t kReadSize = 1 << 18;

enum class State { Root, Gpx, Wpt, Rte, Rtept, Trk, Trkseg, Trkpt, Ext, Field, Kept, Skip };

class Reader {
 public:
  Reader(const std::string& displayName, GpxSink& sink) : name_(displayName), sink_(sink) {}
  ~Reader() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }

  bool Run(const std::string& path, std::string& error) {
    const int fd = OpenForReading(path);
    if (fd < 0) {
      error = name_ + ": cannot open: " + std::strerror(errno);
      return false;
    }
    if (KindOfOpen(fd) == FileKind::Folder) {
      CloseFile(fd);
      error = name_ + ": cannot open: " + std::strerror(EISDIR);
      return false;
    }
    const bool ok = Parse(fd, error);
    CloseFile(fd);
    return ok;
  }

 private:
  bool Parse(int fd, std::string& error) {
    parser_ = XML_ParserCreateNS(nullptr, kSeparator);
    if (parser_ == nullptr) {
      error = name_ + ": out of memory";
      return false;
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::OnStart, &Reader::OnEnd);
    bool anything = false;
    for (;;) {
      void* buffer = XML_GetBuffer(parser_, kReadSize);
      if (buffer == nullptr) {
        error = name_ + ": out of memory";
        return false;
      }
      const long long n = ReadSome(fd, static_cast<char*>(buffer), kReadSize);
      if (n < 0) {
        error = name_ + ": cannot read: " + std::strerror(errno);
        return false;
      }
      if (!anything) {
        const char* bytes = static_cast<const char*>(buffer);
        for (long long i = 0; i < n && !anything; ++i)
          anything = !(bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t');
        if (n == 0 && !anything) {
          error = name_ + ": the file is empty";
          return false;
        }
      }
      if (XML_ParseBuffer(parser_, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
        if (!stopError_.empty()) {
          error = stopError_;
        } else {
          error = Where() + ": malformed XML: " + XML_ErrorString(XML_GetErrorCode(parser_));
        }
        return false;
      }
      if (n == 0) break;
    }
    if (!sawRoot_) {
      error = name_ + ": not a GPX file (no root element)";
      return false;
    }
    return true;
  }

  std::string Where() const {
    return name_ + ":" + std::to_string(XML_GetCurrentLineNumber(parser_)) + ":" +
           std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
  }

  void Stop(const std::string& error) {
    stopError_ = error;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void Split(const XML_Char* full, std::string_view& uri, std::string_view& local) {
    // Most names are in a GPX namespace: known without measuring the URI.
    constexpr std::string_view kGpxStem = "http://www.topografix.com/GPX/1/";
    if (std::strncmp(full, kGpxStem.data(), kGpxStem.size()) == 0 && (full[kGpxStem.size()] == '1' || full[kGpxStem.size()] == '0') &&
        full[kGpxStem.size() + 1] == kSeparator) {
      uri = std::string_view(full, kGpxStem.size() + 1);
      local = std::string_view(full + kGpxStem.size() + 2);
      return;
    }
    const std::string_view name(full);
    const std::size_t sep = name.find(kSeparator);
    if (sep == std::string_view::npos) {
      uri = {};
      local = name;
    } else {
      uri = name.substr(0, sep);
      local = name.substr(sep + 1);
    }
  }

  static bool IsGpx(std::string_view uri) { return uri.empty() || uri == kGpx11Namespace || uri == kGpx10Namespace; }

  void StartPoint(GpxPoint& p, const XML_Char** attributes) {
    // Cleared, not replaced, so the texts keep their storage from point to point.
    p.hasPosition = p.hasEle = p.canonical = false;
    p.lat = p.lon = p.ele = 0;
    p.time.clear();
    p.name.clear();
    p.cmt.clear();
    p.desc.clear();
    p.sym.clear();
    p.kept.clear();
    p.line = static_cast<long>(XML_GetCurrentLineNumber(parser_));
    p.column = static_cast<long>(XML_GetCurrentColumnNumber(parser_)) + 1;
    bool lat = false, lon = false;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      const std::string_view key(attributes[i]);
      if (key == "lat") lat = ParseDecimal(attributes[i + 1], p.lat) && p.lat >= -90 && p.lat <= 90;
      if (key == "lon") lon = ParseDecimal(attributes[i + 1], p.lon) && p.lon >= -180 && p.lon <= 180;
    }
    p.hasPosition = lat && lon;
  }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Reader*>(data)->Start(name, attributes);
  }
  static void OnEnd(void* data, const XML_Char* name) { static_cast<Reader*>(data)->End(name); }
  static void OnText(void* data, const XML_Char* text, int length) {
    Reader* r = static_cast<Reader*>(data);
    const State top = r->stack_.empty() ? State::Root : r->stack_.back();
    if ((top == State::Field || top == State::Kept) && r->text_.size() < kMaxFieldText)
      r->text_.append(text, static_cast<std::size_t>(length) < kMaxFieldText - r->text_.size()
                                ? static_cast<std::size_t>(length)
                                : kMaxFieldText - r->text_.size());
  }

  void Start(const XML_Char* full, const XML_Char** attributes) {
    std::string_view uri, local;
    Split(full, uri, local);
    const State parent = stack_.empty() ? State::Root : stack_.back();
    const bool gpx = IsGpx(uri);
    State next = State::Skip;
    switch (parent) {
      case State::Root:
        if (!gpx || local != "gpx") {
          Stop(Where() + ": not a GPX file (the root element is <" + std::string(local) + ">)");
          return;
        }
        sawRoot_ = true;
        next = State::Gpx;
        break;
      case State::Gpx:
        if (!gpx) break;
        if (local == "wpt") {
          next = State::Wpt;
          StartPoint(point_, attributes);
        } else if (local == "rte") {
          next = State::Rte;
          route_ = GpxRoute();
          route_.line = static_cast<long>(XML_GetCurrentLineNumber(parser_));
          route_.column = static_cast<long>(XML_GetCurrentColumnNumber(parser_)) + 1;
        } else if (local == "trk") {
          next = State::Trk;
          canonicalTrack_ = false;
        } else if (local == "extensions") {
          next = State::Ext;
        }
        break;
      case State::Wpt:
      case State::Rtept:
      case State::Trkpt:
        if (!gpx) break;
        if (local == "ele" || local == "time" || local == "name" || local == "cmt" || local == "desc" || local == "sym")
          next = State::Field;
        else if (local == "extensions")
          next = State::Ext;
        break;
      case State::Rte:
        if (!gpx) break;
        if (local == "name" || local == "number") next = State::Field;
        else if (local == "extensions") next = State::Ext;
        else if (local == "rtept") {
          if (route_.points.size() >= kMaxRoutePoints) {
            Stop(Where() + ": a route of more than " + std::to_string(kMaxRoutePoints) + " points");
            return;
          }
          next = State::Rtept;
          StartPoint(point_, attributes);
        }
        break;
      case State::Trk:
        if (gpx && local == "trkseg") next = State::Trkseg;
        else if (gpx && local == "extensions") next = State::Ext;
        break;
      case State::Trkseg:
        if (gpx && local == "trkpt") {
          next = State::Trkpt;
          StartPoint(point_, attributes);
          point_.canonical = canonicalTrack_;
        }
        break;
      case State::Ext:
        if (uri == kTrelkinNamespace && (local == kLineElement || local == kSentenceElement)) next = State::Kept;
        if (uri == kTrelkinNamespace && local == kCanonicalElement && parent == State::Ext && stack_.size() >= 2 &&
            stack_[stack_.size() - 2] == State::Trk)
          canonicalTrack_ = true;
        break;
      case State::Field:
      case State::Kept:
      case State::Skip:
        break;
    }
    if (next == State::Field || next == State::Kept) {
      text_.clear();
      // Text is only wanted inside fields, so expat is spared the calls elsewhere.
      XML_SetCharacterDataHandler(parser_, &Reader::OnText);
    }
    stack_.push_back(next);
  }

  // The element that owns kept lines or fields: the innermost point or route.
  State Owner() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (*it == State::Wpt || *it == State::Rtept || *it == State::Trkpt || *it == State::Rte || *it == State::Gpx)
        return *it;
    return State::Root;
  }

  void End(const XML_Char* full) {
    if (stack_.empty()) return;
    std::string_view uri, local;
    Split(full, uri, local);
    const State state = stack_.back();
    stack_.pop_back();
    if (state == State::Field || state == State::Kept) XML_SetCharacterDataHandler(parser_, nullptr);
    std::string error;
    switch (state) {
      case State::Field: {
        const State owner = Owner();
        if (owner == State::Rte) {
          if (local == "name") route_.name = text_;
          else route_.number = text_;
        } else if (owner == State::Wpt || owner == State::Rtept || owner == State::Trkpt) {
          SetField(point_, local);
        }
        break;
      }
      case State::Kept: {
        const State owner = Owner();
        KeptLine kept;
        kept.sentence = local == kSentenceElement;
        kept.valid = UnescapeVerbatim(text_, kept.text);
        std::vector<KeptLine>* list = owner == State::Rte ? &route_.kept : owner == State::Gpx ? &trailing_ : &point_.kept;
        if (owner != State::Root && keptBytes_ + kept.text.size() <= kMaxKeptBytes) {
          keptBytes_ += kept.text.size();
          list->push_back(std::move(kept));
        }
        break;
      }
      case State::Wpt:
        keptBytes_ = 0;
        if (!sink_.Waypoint(point_, error)) Stop(error);
        break;
      case State::Rtept:
        keptBytes_ = 0;
        route_.points.push_back(std::move(point_));
        break;
      case State::Rte:
        keptBytes_ = 0;
        if (!sink_.Route(route_, error)) Stop(error);
        break;
      case State::Trkpt:
        keptBytes_ = 0;
        if (!sink_.TrackPoint(point_, error)) Stop(error);
        break;
      case State::Gpx:
        sink_.Trailing(trailing_);
        break;
      default:
        break;
    }
  }

  void SetField(GpxPoint& p, std::string_view local) {
    if (local == "ele") p.hasEle = ParseDecimal(text_, p.ele);
    else if (local == "time") p.time = text_;
    else if (local == "name") p.name = text_;
    else if (local == "cmt") p.cmt = text_;
    else if (local == "desc") p.desc = text_;
    else if (local == "sym") p.sym = text_;
  }

  const std::string& name_;
  GpxSink& sink_;
  XML_Parser parser_ = nullptr;
  std::vector<State> stack_;
  std::string text_, stopError_;
  GpxPoint point_;
  GpxRoute route_;
  std::vector<KeptLine> trailing_;
  std::size_t keptBytes_ = 0;
  bool sawRoot_ = false;
  bool canonicalTrack_ = false;
};

}  // namespace

bool ReadGpx(const std::string& path, const std::string& displayName, GpxSink& sink, std::string& error) {
  Reader reader(displayName, sink);
  return reader.Run(path, error);
}

}  // namespace trelkin::gpx
