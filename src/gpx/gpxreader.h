// Reads any GPX 1.0 or 1.1 file as a stream of waypoints, routes and track
// points.
//
// Expat's push parser is fed from a fixed-size buffer, with namespaces
// processed, so the elements are recognised by namespace and local name
// whatever prefixes the file uses (a file without a namespace is read as
// GPX too). Elements of other namespaces, and GPX elements this reader has
// no use for, are skipped with everything inside them. Texts are gathered
// only inside the fields that are kept, and bounded. Inside <extensions>,
// Trelkin's own <line> and <sentence> elements are kept. External entities
// are never loaded. Each waypoint and track point goes to the sink when its
// element ends, each route with its points when the route ends.
//
// A large file's track segment may be read on several threads. Once the
// parser stands inside a <trkseg>, at a byte where it has taken everything
// before it as whole content, the rest of the file is cut into pieces at
// each "<trkpt" (with the segment's prefix) past a fixed size. Workers parse
// each piece with a parser of their own, inside a made-up start that opens
// three elements with the namespace bindings in force, and turn its points
// into output with the sink's track writer. A piece counts only if it was
// well-formed there, held nothing but track points (and what may stand
// between them) and closed none of the three elements; then it is the same
// content at the same depth in the file itself, and its output goes to the
// sink in file order while the parser skips its bytes. The first piece that
// does not count, and the file's end with the real closing tags, go to the
// parser again. Files with a document type, in another encoding or of
// another XML version are read on one thread only. Lines and columns the
// parser reports after skipped pieces are not those of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelkin::gpx {

struct KeptLine {
  bool sentence = false;  // <sentence>, else <line>
  std::string text;       // unescaped; valid is false when it could not be
  bool valid = true;
};

struct GpxPoint {
  bool hasPosition = false;
  double lat = 0, lon = 0;
  bool hasEle = false;
  double ele = 0;
  std::string time, name, cmt, desc, sym;
  std::vector<KeptLine> kept;
  bool canonical = false;     // a track point of a track marked canonical
  long line = 0, column = 0;  // of the element's start
};

struct GpxRoute {
  std::string name, number;
  std::vector<KeptLine> kept;
  std::vector<GpxPoint> points;
  long line = 0, column = 0;
};

// What a run of track points gave besides its output.
struct TrackTally {
  long points = 0;
  long noTime = 0;         // converted points without a usable time
  bool converted = false;  // a point not given back as it came
  void Add(const TrackTally& other) {
    points += other.points;
    noTime += other.noTime;
    converted = converted || other.converted;
  }
};

// Turns track points with a position into output; one per thread.
class TrackWriter {
 public:
  virtual ~TrackWriter() = default;
  virtual void Point(const GpxPoint& point, std::string& out, TrackTally& tally) = 0;
};

class GpxSink {
 public:
  virtual ~GpxSink() = default;
  // Each returns false to stop reading, with error set.
  virtual bool Waypoint(GpxPoint& point, std::string& error) = 0;
  virtual bool Route(GpxRoute& route, std::string& error) = 0;
  virtual bool TrackPoint(GpxPoint& point, std::string& error) = 0;
  virtual void Trailing(std::vector<KeptLine>& lines) = 0;
  // A sink that gives writers lets track points be read on other threads:
  // each has a writer of its own, and the output of each piece comes to
  // TrackPoints on the reading thread, in file order, as if its points had
  // come to TrackPoint one by one. Points without a position never go
  // there. Without a writer everything is read on one thread.
  virtual std::unique_ptr<TrackWriter> NewTrackWriter() { return nullptr; }
  virtual void TrackPoints(std::string_view /*output*/, const TrackTally& /*tally*/) {}
};

struct ReadTuning {
  bool split = true;                  // may read a track on several threads
  std::int64_t splitFrom = 8 << 20;   // smallest file that does
  std::size_t piece = 16 << 10;       // bytes a worker takes at a time
  unsigned workers = 0;               // 0: from the machine's cores
};

// False with error naming file, line and column when the file cannot be
// read, is empty, is not well-formed XML or is not GPX, or the sink stopped.
// *split, when given, is set the moment any piece is read on another thread,
// and when a file that might have been split fails: read in other steps,
// its error may be found at another place than a plain read finds it.
bool ReadGpx(const std::string& path, const std::string& displayName, GpxSink& sink, std::string& error,
             const ReadTuning& tuning = {}, bool* split = nullptr);

// Bounds that keep memory flat whatever a file holds.
constexpr std::size_t kMaxFieldText = 1 << 16;
constexpr std::size_t kMaxRoutePoints = 100000;
constexpr std::size_t kMaxKeptBytes = 1 << 20;

}  // namespace trelkin::gpx
