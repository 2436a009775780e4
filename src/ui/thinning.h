// Thinning a track to what a map view can show.
//
// How this works: the view is a box of latitudes and longitudes drawn on
// width x height pixels. Inside the box a point is kept only when it falls
// on another pixel than the point kept before it, so a line drawn through
// the kept points differs from the full track by less than a pixel.
// Outside the box only what decides whether a piece of line crosses the
// view is kept: the points where the track passes from one of the eight
// regions around the box (left, above-left, above, ...) to another, or into
// or out of the box. Within one such region every stretch of the line stays
// outside the view, since each region is convex and lies outside the box,
// so dropping the points between changes nothing that can be seen. The
// first and last point always stay. One pass, no sorting: a track of any
// length is thinned in time proportional to its points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelkin {

struct GeoPoint {
  double lat = 0;
  double lon = 0;
};

struct GeoBox {
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
};

// The indices of the points to draw, in order.
std::vector<std::size_t> ThinForView(const std::vector<GeoPoint>& points, const GeoBox& view, int width,
                                     int height);

}  // namespace trelkin
