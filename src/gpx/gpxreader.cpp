#include "gpx/gpxreader.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "gpx/chunkpool.h"
#include "gpx/geo.h"
#include "gpx/gpxformat.h"
#include "gpx/text.h"
#include "platform/files.h"

namespace trelkin::gpx {
namespace {

constexpr char kSeparator = '\x01';
constexpr std::size_t kReadSize = 1 << 18;

// Past this many workers the parts that stay on one thread dominate.
constexpr unsigned kMaxWorkers = 6;
// Tries at finding the place to split a segment before reading it on one thread.
constexpr int kSplitTries = 16;
// A piece whose end is not found within this many piece sizes is not split off.
constexpr std::size_t kMaxPieceSpan = 4;

enum class State { Root, Gpx, Wpt, Rte, Rtept, Trk, Trkseg, Trkpt, Ext, Field, Kept, Skip };

// What every worker needs to parse pieces of one track segment.
struct SplitContext {
  std::string open, close;  // the made-up start and end around a piece
  std::string mark;         // "<trkpt" with the segment's prefix
  bool canonical = false;
};

struct Piece {
  bool ok = false;
  std::int64_t start = 0, end = 0;
  std::string output;
  TrackTally tally;
};

// Where mark starts a tag in bytes[from, size), or npos; a mark too close to
// the end to see the character after it is not found.
std::size_t FindMark(std::string_view bytes, std::size_t from, const std::string& mark) {
  for (std::size_t at = bytes.find(mark, from); at != std::string_view::npos; at = bytes.find(mark, at + 1)) {
    if (at + mark.size() >= bytes.size()) return std::string_view::npos;
    const char next = bytes[at + mark.size()];
    if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || next == '>') return at;
  }
  return std::string_view::npos;
}

// Up to size bytes from offset, fewer only at the file's end; -1 on failure.
long long ReadFullAt(int fd, std::int64_t offset, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const long long n = ReadSomeAt(fd, offset + static_cast<std::int64_t>(got), data + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

void AppendAttribute(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

class Reader {
 public:
  Reader(const std::string& displayName, GpxSink& sink, const ReadTuning& tuning, bool* split)
      : name_(displayName), sink_(sink), tuning_(tuning), splitFlag_(split) {}
  ~Reader() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // A worker's reader: parses pieces of a segment with writer.
  Reader(GpxSink& sink, TrackWriter& writer) : name_(kNoName), sink_(sink), writer_(&writer), piecewise_(true) {}

  // True when bytes, inside the made-up start and end, were well-formed and
  // held only whole track points at the segment's depth; their output is
  // then in out and tally.
  bool ParsePiece(const SplitContext& c, std::string_view bytes, std::string& out, TrackTally& tally) {
    if (parser_ != nullptr) XML_ParserFree(parser_);
    parser_ = XML_ParserCreateNS(nullptr, kSeparator);
    if (parser_ == nullptr) return false;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::OnStart, &Reader::OnEnd);
    stack_.clear();
    toOpen_ = 3;
    closing_ = false;
    pieceBad_ = false;
    canonicalTrack_ = c.canonical;
    keptBytes_ = 0;
    out_ = &out;
    tally_ = &tally;
    if (XML_Parse(parser_, c.open.data(), static_cast<int>(c.open.size()), XML_FALSE) != XML_STATUS_OK ||
        XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), XML_FALSE) != XML_STATUS_OK || pieceBad_ ||
        toOpen_ != 0 || stack_.size() != 3)
      return false;
    closing_ = true;
    return XML_Parse(parser_, c.close.data(), static_cast<int>(c.close.size()), XML_TRUE) == XML_STATUS_OK &&
           !pieceBad_ && stack_.empty();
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
    std::int64_t size = 0;
    if (tuning_.split && RegularFileSize(fd, size) && size >= tuning_.splitFrom) {
      workers_ = tuning_.workers;
      if (workers_ == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        // One worker would only add the cost of handing pieces over.
        workers_ = cores > 1 ? std::min(cores, kMaxWorkers) : 0;
      }
      splitting_ = workers_ > 0 && tuning_.piece > 0;
      fileSize_ = size;
    }
    const bool ok = Parse(fd, error);
    CloseFile(fd);
    // Fed in other steps, expat may find an error at another place than a
    // plain read would: the caller is told, as for a split.
    if (!ok && splitting_ && splitFlag_ != nullptr) *splitFlag_ = true;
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
    if (splitting_) {
      XML_SetXmlDeclHandler(parser_, &Reader::OnXmlDecl);
      XML_SetStartDoctypeDeclHandler(parser_, &Reader::OnDoctype);
      XML_SetNamespaceDeclHandler(parser_, &Reader::OnNamespaceStart, &Reader::OnNamespaceEnd);
      XML_SetCdataSectionHandler(parser_, &Reader::OnCdataStart, &Reader::OnCdataEnd);
    }
    bool anything = false;
    for (;;) {
      // While a segment may still be split, it is looked for in smaller steps.
      const std::size_t size =
          splitting_ && splittable_ ? std::min(kReadSize, std::max<std::size_t>(tuning_.piece, 64)) : kReadSize;
      void* buffer = XML_GetBuffer(parser_, static_cast<int>(size));
      if (buffer == nullptr) {
        error = name_ + ": out of memory";
        return false;
      }
      const long long n = splitting_ ? ReadSomeAt(fd, readAt_, static_cast<char*>(buffer), size)
                                     : ReadSome(fd, static_cast<char*>(buffer), size);
      if (n < 0) {
        error = name_ + ": cannot read: " + std::strerror(errno);
        return false;
      }
      if (!anything) {
        const char* bytes = static_cast<const char*>(buffer);
        // Only UTF-8 (or its ASCII subset) can be cut at a byte pattern.
        if (n < 2 || bytes[0] == '\0' || bytes[1] == '\0' || static_cast<unsigned char>(bytes[0]) >= 0xFE)
          splittable_ = false;
        for (long long i = 0; i < n && !anything; ++i)
          anything = !(bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t');
        if (n == 0 && !anything) {
          error = name_ + ": the file is empty";
          return false;
        }
      }
      readAt_ += n;
      fed_ += n;
      if (XML_ParseBuffer(parser_, static_cast<int>(n), n == 0) != XML_STATUS_OK) return ParseError(error);
      if (n == 0) break;
      if (splitting_ && splittable_ && AtSegmentContent() && !SplitSegment(fd, error)) return false;
    }
    if (!sawRoot_) {
      error = name_ + ": not a GPX file (no root element)";
      return false;
    }
    return true;
  }

  bool ParseError(std::string& error) const {
    if (!stopError_.empty()) {
      error = stopError_;
    } else {
      error = Where() + ": malformed XML: " + XML_ErrorString(XML_GetErrorCode(parser_));
    }
    return false;
  }

  // Inside a track segment, between its children, with nothing of a track
  // point's kept lines counted.
  bool AtSegmentContent() const {
    return stack_.size() == 3 && stack_[2] == State::Trkseg && !inCdata_ && keptBytes_ == 0;
  }

  // Feeds bytes of the file from the current place; false on an error.
  bool Feed(const char* bytes, std::size_t n, std::string& error) {
    readAt_ += static_cast<std::int64_t>(n);
    fed_ += static_cast<std::int64_t>(n);
    if (XML_Parse(parser_, bytes, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) return ParseError(error);
    return true;
  }

  // Standing in a segment: feeds the parser up to the next mark and, where
  // it has taken every byte before the mark, lets workers read pieces from
  // there. False on an error in what was fed.
  bool SplitSegment(int fd, std::string& error) {
    if (mark_.empty()) return true;
    std::string bytes;
    const std::size_t step = tuning_.piece + 4096;
    for (int tries = 0; tries < kSplitTries; ++tries) {
      bytes.resize(step);
      const long long n = ReadFullAt(fd, readAt_, bytes.data(), step);
      if (n < 0) {
        error = name_ + ": cannot read: " + std::strerror(errno);
        return false;
      }
      bytes.resize(static_cast<std::size_t>(n));
      const std::size_t at = FindMark(bytes, 0, mark_);
      if (at == std::string::npos) return Feed(bytes.data(), bytes.size(), error);
      if (!Feed(bytes.data(), at, error)) return false;
      if (XML_GetCurrentByteIndex(parser_) == fed_ && AtSegmentContent()) {
        SplitFrom(fd);
        return true;
      }
      // Not a place to split (a mark inside a comment, say): past its "<".
      if (!Feed(bytes.data() + at, 1, error)) return false;
      if (!AtSegmentContent()) return true;
    }
    return true;
  }

  // The made-up start: three elements with every namespace binding in force.
  SplitContext Context() const {
    SplitContext c;
    c.open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t";
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
      bool later = false;
      for (std::size_t j = i + 1; j < bindings_.size() && !later; ++j) later = bindings_[j].first == bindings_[i].first;
      if (later || bindings_[i].second.empty()) continue;
      c.open += bindings_[i].first.empty() ? " xmlns=\"" : " xmlns:" + bindings_[i].first + "=\"";
      AppendAttribute(c.open, bindings_[i].second);
      c.open += '"';
    }
    c.open += "><t><t>";
    c.close = "</t></t></t>";
    c.mark = mark_;
    c.canonical = canonicalTrack_;
    return c;
  }

  // Workers read pieces from readAt_, a mark's place, until one does not
  // count; the parser goes on from there.
  void SplitFrom(int fd) {
    const SplitContext context = Context();
    struct Worker {
      std::unique_ptr<TrackWriter> writer;
      std::unique_ptr<Reader> reader;
      std::string bytes;
    };
    std::vector<Worker> workers(workers_);
    for (Worker& w : workers) {
      w.writer = sink_.NewTrackWriter();
      if (w.writer == nullptr) {
        mark_.clear();
        return;
      }
      w.reader = std::make_unique<Reader>(sink_, *w.writer);
    }
    const std::int64_t base = readAt_;
    const std::size_t size = tuning_.piece;
    const std::int64_t fileSize = fileSize_;
    const auto job = [&](unsigned worker, std::size_t number, Piece& piece) {
      Worker& w = workers[worker];
      piece.ok = false;
      piece.output.clear();
      piece.tally = TrackTally();
      const std::int64_t from = base + static_cast<std::int64_t>(number * size);
      if (from >= fileSize) return;
      // The piece runs from the first mark at or after from to the first
      // at or after from + size; the first piece starts at base itself.
      std::size_t have = 0, start = std::string::npos, end = std::string::npos;
      while (end == std::string::npos) {
        const std::size_t want = have == 0 ? size + 4096 : have + size;
        if (want > kMaxPieceSpan * size + 4096) return;
        w.bytes.resize(want);
        const long long n = ReadFullAt(fd, from + static_cast<std::int64_t>(have), w.bytes.data() + have, want - have);
        if (n < 0) return;
        const bool atEnd = static_cast<std::size_t>(n) < want - have;
        have += static_cast<std::size_t>(n);
        const std::string_view view(w.bytes.data(), have);
        if (start == std::string::npos) start = number == 0 ? 0 : FindMark(view, 0, context.mark);
        if (start != std::string::npos && start >= size) {
          end = start;  // no mark in this piece's bytes: it is empty
          break;
        }
        if (start != std::string::npos) end = FindMark(view, size, context.mark);
        if (end == std::string::npos && atEnd) return;  // the file's end: for the parser
      }
      piece.start = from + static_cast<std::int64_t>(start);
      piece.end = from + static_cast<std::int64_t>(end);
      piece.ok = start == end ||
                 w.reader->ParsePiece(context, std::string_view(w.bytes.data() + start, end - start), piece.output,
                                      piece.tally);
    };
    std::int64_t next = base;
    {
      ChunkPool<Piece> pool(workers_, 2 * static_cast<std::size_t>(workers_), job);
      if (pool.Workers() == 0) {
        mark_.clear();
        return;
      }
      if (splitFlag_ != nullptr) *splitFlag_ = true;
      for (;;) {
        Piece& piece = pool.Next();
        const bool ok = piece.ok && piece.start == next;
        if (ok) {
          if (piece.tally.points > 0 || !piece.output.empty()) sink_.TrackPoints(piece.output, piece.tally);
          next = piece.end;
        }
        pool.Release();
        if (!ok) break;
      }
    }
    readAt_ = next;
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

  static void OnXmlDecl(void* data, const XML_Char* version, const XML_Char* encoding, int /*standalone*/) {
    Reader* r = static_cast<Reader*>(data);
    if (version != nullptr && std::strcmp(version, "1.0") != 0) r->splittable_ = false;
    if (encoding != nullptr && strcasecmp_ascii(encoding, "UTF-8") != 0) r->splittable_ = false;
  }
  static void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(data)->splittable_ = false;
  }
  static void OnNamespaceStart(void* data, const XML_Char* prefix, const XML_Char* uri) {
    static_cast<Reader*>(data)->bindings_.emplace_back(prefix != nullptr ? prefix : "", uri != nullptr ? uri : "");
  }
  static void OnNamespaceEnd(void* data, const XML_Char* prefix) {
    auto& bindings = static_cast<Reader*>(data)->bindings_;
    const std::string_view name = prefix != nullptr ? prefix : "";
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (it->first == name) {
        bindings.erase(std::next(it).base());
        return;
      }
    }
  }
  static void OnCdataStart(void* data) { static_cast<Reader*>(data)->inCdata_ = true; }
  static void OnCdataEnd(void* data) { static_cast<Reader*>(data)->inCdata_ = false; }

  static int strcasecmp_ascii(const char* a, const char* b) {
    for (;; ++a, ++b) {
      const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
      const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
      if (x != y) return x < y ? -1 : 1;
      if (x == '\0') return 0;
    }
  }

  // The segment's own prefix, from the start tag's bytes, for the mark.
  void NoteSegmentPrefix() {
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser_, &offset, &size);
    mark_.clear();
    if (context == nullptr || offset < 0 || offset >= size || context[offset] != '<') return;
    std::string_view tag(context + offset + 1, static_cast<std::size_t>(size - offset - 1));
    const std::size_t nameEnd = tag.find_first_of(" \t\r\n/>");
    if (nameEnd == std::string_view::npos) return;
    tag = tag.substr(0, nameEnd);
    const std::size_t colon = tag.find(':');
    if (colon == std::string_view::npos) {
      if (tag == "trkseg") mark_ = "<trkpt";
    } else if (tag.substr(colon + 1) == "trkseg") {
      mark_ = "<";
      mark_.append(tag.substr(0, colon));
      mark_ += ":trkpt";
    }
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

  // A worker's piece failed: the parser stops, the piece goes to the reader.
  void PieceFails() {
    pieceBad_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void Start(const XML_Char* full, const XML_Char** attributes) {
    if (piecewise_ && toOpen_ > 0) {
      constexpr State kOpen[3] = {State::Gpx, State::Trk, State::Trkseg};
      stack_.push_back(kOpen[3 - toOpen_--]);
      return;
    }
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
        if (gpx && local == "trkseg") {
          next = State::Trkseg;
          if (splitting_) NoteSegmentPrefix();
        }
        else if (gpx && local == "extensions") next = State::Ext;
        break;
      case State::Trkseg:
        if (gpx && local == "trkpt") {
          next = State::Trkpt;
          StartPoint(point_, attributes);
          point_.canonical = canonicalTrack_;
        } else if (piecewise_) {
          PieceFails();
          return;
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
    if (piecewise_ && stack_.size() <= 3) {
      // One of the made-up elements: only the made-up end may close it.
      if (!closing_) PieceFails();
      stack_.pop_back();
      return;
    }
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
        if (piecewise_) {
          // A point without a position gets a warning with its place.
          if (!point_.hasPosition) PieceFails();
          else writer_->Point(point_, *out_, *tally_);
        } else if (!sink_.TrackPoint(point_, error)) {
          Stop(error);
        }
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

  static inline const std::string kNoName;

  const std::string& name_;
  GpxSink& sink_;
  const ReadTuning tuning_;
  bool* splitFlag_ = nullptr;
  XML_Parser parser_ = nullptr;
  // Splitting a segment (the reader of the file).
  bool splitting_ = false;   // this file may be split
  bool splittable_ = true;   // nothing seen that forbids it
  bool inCdata_ = false;
  unsigned workers_ = 0;
  std::int64_t fileSize_ = 0;
  std::int64_t readAt_ = 0;  // the file's next byte to read
  std::int64_t fed_ = 0;     // bytes the parser was given
  std::string mark_;         // what starts a point of the current segment
  std::vector<std::pair<std::string, std::string>> bindings_;  // prefix, URI
  // A worker's reader.
  TrackWriter* writer_ = nullptr;
  bool piecewise_ = false;
  int toOpen_ = 0;           // made-up elements still to open
  bool closing_ = false;     // in the made-up end
  bool pieceBad_ = false;
  std::string* out_ = nullptr;
  TrackTally* tally_ = nullptr;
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

bool ReadGpx(const std::string& path, const std::string& displayName, GpxSink& sink, std::string& error,
             const ReadTuning& tuning, bool* split) {
  Reader reader(displayName, sink, tuning, split);
  return reader.Run(path, error);
}

}  // namespace trelkin::gpx
