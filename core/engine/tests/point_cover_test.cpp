#include "engine/query/point_cover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/index/spatial/hilbert.h"

namespace zorvial::engine {
namespace {

std::string message_of(const kernel::Result<GeoBox, const char*>& r) {
  return r ? "<ok>" : r.error();
}

bool covers(const std::vector<HilbertRange>& ranges, uint64_t position) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const HilbertRange& r) { return r.lo <= position && position <= r.hi; });
}

void expect_sorted_disjoint(const std::vector<HilbertRange>& ranges) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].lo, ranges[i].hi);
    if (i > 0) {
      EXPECT_GT(ranges[i].lo, ranges[i - 1].hi + 1);
    }
  }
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

TEST(PointCover, RangeCoverContainsEveryCellAndKeepsItsBound) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 200; ++round) {
    double west = static_cast<double>(rng() % 36000) / 100 - 180;
    double east = std::min(180.0, west + static_cast<double>(rng() % 2000) / 100);
    double south = static_cast<double>(rng() % 18000) / 100 - 90;
    double north = std::min(90.0, south + static_cast<double>(rng() % 1000) / 100);
    uint64_t bound = 1 + rng() % 64;
    auto ranges = hilbert_range_cover(16, bound, west, east, south, north);
    ASSERT_LE(ranges.size(), std::max<uint64_t>(bound, 1));
    expect_sorted_disjoint(ranges);
    for (int probe = 0; probe < 20; ++probe) {
      double lon = west + (east - west) * static_cast<double>(rng() % 1001) / 1000;
      double lat = south + (north - south) * static_cast<double>(rng() % 1001) / 1000;
      ASSERT_TRUE(covers(ranges, point_hilbert(lon, lat))) << lon << " " << lat;
    }
  }
  EXPECT_EQ(hilbert_range_cover(16, 3, 1, 2, 3, 4),
            (std::vector<HilbertRange>{kWholeHilbertRange}));
  // A rectangle of exactly one aligned quad is one range of its cells.
  auto one_cell = hilbert_range_cover(1, 64, -180, -180, -90, -90);
  EXPECT_EQ(one_cell, (std::vector<HilbertRange>{{0, 0}}));
}

TEST(PointCover, UnboundedCoverIsExactlyTheRectangle) {
  // On a 16 x 16 grid with room for every quad, the cover holds the rectangle's cells and no other.
  std::mt19937_64 rng(4);
  for (int round = 0; round < 100; ++round) {
    uint32_t x0 = rng() % 16, x1 = x0 + rng() % (16 - x0), y0 = rng() % 16,
             y1 = y0 + rng() % (16 - y0);
    auto lon = [](uint32_t column) { return (column + 0.5) / 16 * 360 - 180; };
    auto lat = [](uint32_t row) { return (row + 0.5) / 16 * 180 - 90; };
    auto ranges = hilbert_range_cover(4, 10000, lon(x0), lon(x1), lat(y0), lat(y1));
    expect_sorted_disjoint(ranges);
    for (uint32_t x = 0; x < 16; ++x) {
      for (uint32_t y = 0; y < 16; ++y) {
        bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        ASSERT_EQ(covers(ranges, hilbert_index(4, x, y)), inside) << x << "," << y;
      }
    }
  }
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

}  // namespace
}  // namespace zorvial::engine
