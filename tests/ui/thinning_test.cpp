// Thinning a track for a map view: what can be seen stays, the rest goes.
#include "ui/thinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace trelkin {
namespace {

const GeoBox kView{48.0, 11.0, 48.1, 11.2};  // 0.1 by 0.2 degrees
constexpr int kWidth = 200, kHeight = 100;    // 0.001 degrees a pixel

std::pair<long, long> Pixel(const GeoPoint& p) {
  return {static_cast<long>(std::floor((p.lon - kView.minLon) * (kWidth / (kView.maxLon - kView.minLon)))),
          static_cast<long>(std::floor((p.lat - kView.minLat) * (kHeight / (kView.maxLat - kView.minLat))))};
}

bool Inside(const GeoPoint& p) {
  return p.lat >= kView.minLat && p.lat <= kView.maxLat && p.lon >= kView.minLon && p.lon <= kView.maxLon;
}

TEST(Thinning, ADenseTrackKeepsEveryPixelItPassesAndLittleElse) {
  // 100,000 points along a wave through the view.
  std::vector<GeoPoint> track;
  for (int i = 0; i < 100000; ++i) {
    const double t = i / 100000.0;
    track.push_back({48.05 + 0.03 * std::sin(t * 20), 11.0 + 0.2 * t});
  }
  const std::vector<std::size_t> kept = ThinForView(track, kView, kWidth, kHeight);
  EXPECT_LT(kept.size(), 2000u);
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(kept.back(), track.size() - 1);
  std::set<std::pair<long, long>> all, shown;
  for (const GeoPoint& p : track) all.insert(Pixel(p));
  for (std::size_t i : kept) shown.insert(Pixel(track[i]));
  EXPECT_EQ(all, shown);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1], kept[i]);
}

TEST(Thinning, OutsideTheViewOnlyWhatCanCrossItStays) {
  std::vector<GeoPoint> track;
  // A long stretch far to the left, a jump across the view to the right,
  // a long stretch there, then into the view and out above it.
  for (int i = 0; i < 1000; ++i) track.push_back({48.05 + i * 1e-5, 10.0 - i * 1e-4});
  for (int i = 0; i < 1000; ++i) track.push_back({48.05 + i * 1e-5, 12.0 + i * 1e-4});
  track.push_back({48.05, 11.1});
  for (int i = 0; i < 1000; ++i) track.push_back({49.0 + i * 1e-4, 11.1});
  const std::vector<std::size_t> kept = ThinForView(track, kView, kWidth, kHeight);
  std::size_t outside = 0;
  for (std::size_t i : kept) outside += !Inside(track[i]);
  EXPECT_LE(outside, 6u);
  // The jump across the view is drawn: both its ends stay.
  const auto has = [&](std::size_t i) { return std::find(kept.begin(), kept.end(), i) != kept.end(); };
  EXPECT_TRUE(has(999));
  EXPECT_TRUE(has(1000));
  EXPECT_TRUE(has(2000));  // the one point inside
  EXPECT_TRUE(has(2001));  // and where the line leaves it
  EXPECT_TRUE(has(track.size() - 1));
  EXPECT_TRUE(ThinForView({}, kView, kWidth, kHeight).empty());
}

}  // namespace
}  // namespace trelkin
