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
#pragma once

#include <string>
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

class GpxSink {
 public:
  virtual ~GpxSink() = default;
  // Each returns false to stop reading, with error set.
  virtual bool Waypoint(GpxPoint& point, std::string& error) = 0;
  virtual bool Route(GpxRoute& route, std::string& error) = 0;
  virtual bool TrackPoint(GpxPoint& point, std::string& error) = 0;
  virtual void Trailing(std::vector<KeptLine>& lines) = 0;
};

// False with error naming file, line and column when the file cannot be
// read, is empty, is not well-formed XML or is not GPX, or the sink stopped.
bool ReadGpx(const std::string& path, const std::string& displayName, GpxSink& sink, std::string& error);

// Bounds that keep memory flat whatever a file holds.
constexpr std::size_t kMaxFieldText = 1 << 16;
constexpr std::size_t kMaxRoutePoints = 100000;
constexpr std::size_t kMaxKeptBytes = 1 << 20;

}  // namespace trelkin::gpx
