/*
 * Walks the track once and decides for each point whether it is kept, from its Region and those of
 * its two neighbours, and inside the view also from the pixel of the last point kept there. The
 * result holds ascending indices into the caller's vector and is empty only for an empty track.
 */
#include "ui/thinning.h"

#include <cmath>

namespace trelkin {

namespace {

// 0 inside the box; otherwise which side(s): 1 left, 2 right, 4 below, 8 above.
int Region(const GeoPoint& p, const GeoBox& box) {
  int code = 0;
  if (p.lon < box.minLon) code |= 1;
  if (p.lon > box.maxLon) code |= 2;
  if (p.lat < box.minLat) code |= 4;
  if (p.lat > box.maxLat) code |= 8;
  return code;
}

}  // namespace

std::vector<std::size_t> ThinForView(const std::vector<GeoPoint>& points, const GeoBox& view, int width,
                                     int height) {
  std::vector<std::size_t> kept;
  const std::size_t n = points.size();
  if (n == 0) return kept;
  const double columns = width > 0 ? width : 1;
  const double rows = height > 0 ? height : 1;
  const double spanLon = view.maxLon - view.minLon;
  const double spanLat = view.maxLat - view.minLat;
  // A view without extent gets scale 0 instead of a division by zero. With 800 columns over 2
  // degrees the scale is 400, so a point 0.5 degrees east of minLon falls in column 200.
  const double perLon = spanLon > 0 ? columns / spanLon : 0;
  const double perLat = spanLat > 0 ? rows / spanLat : 0;
  const auto pixel = [&](const GeoPoint& p) {
    const auto x = static_cast<int64_t>(std::floor((p.lon - view.minLon) * perLon));
    const auto y = static_cast<int64_t>(std::floor((p.lat - view.minLat) * perLat));
    return std::make_pair(x, y);
  };

  int previousRegion = Region(points[0], view);
  std::pair<int64_t, int64_t> lastPixel = pixel(points[0]);
  kept.push_back(0);
  for (std::size_t i = 1; i < n; ++i) {
    const int region = Region(points[i], view);
    const int nextRegion = i + 1 < n ? Region(points[i + 1], view) : -1;
    // previousRegion belongs to the point just before, kept or not, so both ends of a crossing
    // stay: of regions 1, 1, 0 the second and third are kept.
    bool keep = i + 1 == n || region != previousRegion || region != nextRegion;
    if (!keep && region == 0) keep = pixel(points[i]) != lastPixel;
    if (keep) {
      kept.push_back(i);
      if (region == 0) lastPixel = pixel(points[i]);
    }
    previousRegion = region;
  }
  return kept;
}

}  // namespace trelkin
