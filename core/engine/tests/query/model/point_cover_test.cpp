#include "core/engine/src/query/model/point_cover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/engine/src/keys/hilbert.h"
#include "core/engine/tests/query/model/spatial_cover_fixture.h"

namespace zorvial::engine {
namespace point_cover_test {

using testing::covers;
using testing::expect_sorted_disjoint;

std::string message_of(const kernel::Result<GeoBox, const char*>& r) {
  return r ? "<ok>" : r.error();
}

TEST(PointCover, CheckedBboxMessagesInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(message_of(checked_bbox(170, -170, 0, 10)), "<ok>");
  EXPECT_EQ(message_of(checked_bbox(0, 10, 20, 10)), "south latitude exceeds north latitude");
  EXPECT_EQ(message_of(checked_bbox(nan, 0, 100, 0)), "longitude must be finite");
  EXPECT_EQ(message_of(checked_bbox(200, 0, 100, 0)), "longitude is outside [-180, 180]");
  EXPECT_EQ(message_of(checked_bbox(0, 0, 0, 91)), "latitude is outside [-90, 90]");
  EXPECT_EQ(message_of(checked_bbox(0, 0, -nan, 0)), "latitude must be finite");
  EXPECT_EQ(message_of(checked_bbox(-180, 180, -90, 90)), "<ok>");
}

TEST(PointCover, RadiusBoxes) {
  GeoBox zero = *radius_bbox(10, 20, 0);
  EXPECT_NEAR(zero.west, 10 - 1e-10, 1e-13);  // through the longitude wrap
  EXPECT_NEAR(zero.east, 10 + 1e-10, 1e-13);
  EXPECT_LT(zero.west, 10);
  EXPECT_GT(zero.east, 10);
  EXPECT_EQ(zero.south, 20 - 1e-10);
  EXPECT_EQ(zero.north, 20 + 1e-10);
  GeoBox world = *radius_bbox(0, 0, 3.141592653589793 * kMetresPerRadian);
  EXPECT_EQ(world.west, -180);
  EXPECT_EQ(world.north, 90);
  GeoBox dateline = *radius_bbox(179.5, 0, 100000);
  EXPECT_GT(dateline.west, dateline.east);
  GeoBox pole = *radius_bbox(0, 89.9, 50000);
  EXPECT_EQ(pole.west, -180);
  EXPECT_EQ(pole.east, 180);
  EXPECT_EQ(pole.north, 90);
  GeoBox wrapped = *radius_bbox(190, 0, 10);
  EXPECT_NEAR(wrapped.west, -170, 1e-3);
  EXPECT_EQ(message_of(radius_bbox(0, 0, -1)), "radius must be non-negative");
  EXPECT_EQ(message_of(radius_bbox(0, 0, -0.0)), "<ok>");
  EXPECT_EQ(message_of(radius_bbox(0, 0, std::numeric_limits<double>::quiet_NaN())),
            "radius must be finite");
  EXPECT_EQ(message_of(radius_bbox(0, 100, 10)), "latitude is outside [-90, 90]");
  EXPECT_EQ(message_of(radius_bbox(std::numeric_limits<double>::infinity(), 0, 10)),
            "longitude must be finite");
}

TEST(PointCover, BboxCellRangesAtTheAntimeridianAndFallbacks) {
  const std::vector<HilbertRange> whole = {kWholeHilbertRange};
  EXPECT_EQ(bbox_cell_ranges({-180, 180, 0, 1}, 64), whole);
  auto west_edge = bbox_cell_ranges({-180, 10, 0, 1}, 64);
  EXPECT_TRUE(covers(west_edge, point_hilbert(180, 0.5)));  // column 65535
  auto east_edge = bbox_cell_ranges({-10, 180, 0, 1}, 64);
  EXPECT_TRUE(covers(east_edge, point_hilbert(-180, 0.5)));  // column 0
  GeoBox dateline = *radius_bbox(179.5, 0, 100000);
  auto crossing = bbox_cell_ranges(dateline, 64);
  expect_sorted_disjoint(crossing);
  EXPECT_TRUE(covers(crossing, point_hilbert(179.9, 0.1)));
  EXPECT_TRUE(covers(crossing, point_hilbert(-179.9, -0.1)));
  EXPECT_LE(crossing.size(), 64u);
  EXPECT_TRUE(bbox_cell_ranges({10, 20, 30, 20}, 64).empty());  // no cell: an empty cover
}

TEST(PointCover, RadiusCellRangesOfFilters) {
  auto near = radius_cell_ranges(PointFilter::radius(1000, 10, 20));
  ASSERT_TRUE(near);
  EXPECT_FALSE(near->whole_world);
  EXPECT_TRUE(covers(near->ranges, point_hilbert(10, 20)));
  auto world = radius_cell_ranges(PointFilter::radius(1e9, 0, 0));
  ASSERT_TRUE(world);
  EXPECT_TRUE(world->whole_world);
  auto pole = radius_cell_ranges(PointFilter::radius(50000, 0, 89.9));
  EXPECT_TRUE(pole->whole_world);
  EXPECT_EQ(radius_cell_ranges(PointFilter::radius(-1, 0, 0)).error().display(),
            "InvalidInput(\"radius must be non-negative\")");
  auto box = radius_cell_ranges(PointFilter::bbox(0, 1, 0, 1));
  ASSERT_TRUE(box);
  EXPECT_FALSE(box->whole_world);
}

// Bbox values reach the cover unchecked. A NaN or infinite edge says nothing of where the box
// lies: the cover is the whole range (and the whole-world flag), never a computation on it.
TEST(PointCover, NonFiniteBboxEdgesGiveTheWholeRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const PointFilter filters[] = {
      PointFilter::bbox(nan, 10, 0, 1),   PointFilter::bbox(0, nan, 0, 1),
      PointFilter::bbox(0, 10, nan, 1),   PointFilter::bbox(0, 10, 0, nan),
      PointFilter::bbox(inf, -inf, 0, 1), PointFilter::bbox(0, 10, -inf, inf),
      PointFilter::bbox(0, 10, inf, inf), PointFilter::bbox(-nan, -nan, -nan, -nan),
  };
  for (const PointFilter& f : filters) {
    auto cover = radius_cell_ranges(f);
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->ranges, std::vector<HilbertRange>{kWholeHilbertRange})
        << f.west << " " << f.east << " " << f.south << " " << f.north;
    EXPECT_TRUE(cover->whole_world);
  }
  EXPECT_EQ(hilbert_range_cover(16, 64, 0, 10, nan, 1),
            std::vector<HilbertRange>{kWholeHilbertRange});
  EXPECT_EQ(hilbert_range_cover(8, 64, 0, inf, 0, 1), (std::vector<HilbertRange>{{0, 65535}}));
  // Huge finite values clamp to the grid's edges.
  auto huge = radius_cell_ranges(PointFilter::bbox(-1e300, 1e300, -1e300, 1e300));
  ASSERT_TRUE(huge);
  for (auto [lon, lat] : {std::pair{0.0, 0.0}, {-180.0, -90.0}, {180.0, 90.0}}) {
    EXPECT_TRUE(covers(huge->ranges, point_hilbert(lon, lat)));
  }
}

// A circle whose box would not depend on its centre (one reaching a pole, or the whole world)
// still refuses a centre that is not finite, whose distance test would match no point.
TEST(PointCover, NonFiniteCentreRefusedWhereTheBoxIgnoresIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double world = 3.141592653589793 * kMetresPerRadian;
  EXPECT_EQ(message_of(radius_bbox(nan, 89.9, 50000)), "longitude must be finite");
  EXPECT_EQ(message_of(radius_bbox(-inf, -89.9, 50000)), "longitude must be finite");
  EXPECT_EQ(message_of(radius_bbox(nan, 0, world)), "longitude must be finite");
  EXPECT_EQ(message_of(radius_bbox(0, nan, world)), "latitude must be finite");
  EXPECT_EQ(message_of(radius_bbox(nan, 0, 1000)), "longitude must be finite");
  EXPECT_EQ(message_of(radius_bbox(0, nan, 1000)), "longitude must be finite");
  EXPECT_EQ(radius_cell_ranges(PointFilter::radius(50000, nan, 89.9)).error().display(),
            "InvalidInput(\"longitude must be finite\")");
  // A centre longitude outside [-180, 180] is still wrapped, not refused, at a pole.
  EXPECT_EQ(message_of(radius_bbox(540, 89.9, 50000)), "<ok>");
  // The whole-world radius begins exactly at pi radians.
  auto whole = radius_cell_ranges(PointFilter::radius(world, 10, 20));
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->whole_world);
  GeoBox box = *radius_bbox(10, 20, world);
  EXPECT_EQ(box.south, -90);
  EXPECT_EQ(box.east, 180);
}

TEST(PointCover, HilbertRangeCoverBounds) {
  const std::vector<HilbertRange> whole = {kWholeHilbertRange};
  for (uint64_t bound : {0, 1, 2, 3}) {
    EXPECT_EQ(hilbert_range_cover(16, bound, 10, 11, 10, 11), whole) << bound;
  }
  auto fine = hilbert_range_cover(16, 64, 10, 11, 10, 11);
  EXPECT_LE(fine.size(), 64u);
  EXPECT_GT(fine.size(), 1u);
  expect_sorted_disjoint(fine);
  EXPECT_TRUE(covers(fine, point_hilbert(10.5, 10.5)));
  EXPECT_FALSE(covers(fine, point_hilbert(-100, -45)));
  // A whole grid emits its one quad.
  EXPECT_EQ(hilbert_range_cover(16, 64, -180, 180, -90, 90), whole);
}

// Random boxes, antimeridian-crossing ones among them: every point inside lies in the cover,
// which stays sorted, disjoint and within 64 ranges; a crossing box whose halves merge to more
// than 64 ranges falls back to the whole range.
TEST(PointCover, BboxCoversHoldTheirPoints) {
  std::mt19937_64 rng(105);
  std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), unit(0, 1);
  int wholes = 0;
  for (int round = 0; round < 300; ++round) {
    double west = lon(rng), east = lon(rng), south = lat(rng), north = lat(rng);
    if (south > north) std::swap(south, north);
    auto ranges = bbox_cell_ranges(GeoBox{west, east, south, north}, 64);
    ASSERT_LE(ranges.size(), 64u);
    expect_sorted_disjoint(ranges);
    if (ranges == std::vector<HilbertRange>{kWholeHilbertRange}) ++wholes;
    double width = west <= east ? east - west : 360 - (west - east);
    for (int point = 0; point < 20; ++point) {
      double x = west + unit(rng) * width;
      if (x > 180) x -= 360;
      double y = south + unit(rng) * (north - south);
      ASSERT_TRUE(covers(ranges, point_hilbert(x, y))) << west << " " << east << " " << x;
    }
  }
  EXPECT_LT(wholes, 300);
  // Two thin halves at the antimeridian of 34 ranges each, which do not merge.
  const double w = 178.56931832320035, e = -178.47746373260225;
  const double s = 3.979751729367571, n = 3.9833604629230361;
  EXPECT_EQ(hilbert_range_cover(16, 64, w, 180, s, n).size(), 34u);
  EXPECT_EQ(hilbert_range_cover(16, 64, -180, e, s, n).size(), 34u);
  auto split = bbox_cell_ranges(GeoBox{w, e, s, n}, 64);
  EXPECT_EQ(split, std::vector<HilbertRange>{kWholeHilbertRange});
}

}  // namespace point_cover_test
}  // namespace zorvial::engine
