/*
 * Checks how a bbox or radius filter becomes a box and then a list of Hilbert ranges to scan.
 * checked_bbox and radius_bbox yield a box or a message, bbox_cell_ranges turns a box into at most
 * the given number of ranges, and radius_cell_ranges goes all the way from a filter. A cover may
 * hold too much but must not miss a point the filter could match, so the tests look up the
 * positions of chosen points in it.
 */
#include "engine/query/point_cover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/index/spatial/hilbert.h"
#include "spatial_cover_fixture.h"

namespace zorvial::engine {
namespace {

using testing::covers;
using testing::expect_sorted_disjoint;

// Folds success and failure into one string, so that texts are compared and not the addresses of
// the messages.
std::string message_of(const kernel::Result<GeoBox, const char*>& r) {
  return r ? "<ok>" : r.error();
}

TEST(PointCover, CheckedBboxMessagesInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // West greater than east is legal and means a box across the antimeridian; latitudes have no
  // such reading, so south above north is refused.
  EXPECT_EQ(message_of(checked_bbox(170, -170, 0, 10)), "<ok>");
  EXPECT_EQ(message_of(checked_bbox(0, 10, 20, 10)), "south latitude exceeds north latitude");
  EXPECT_EQ(message_of(checked_bbox(nan, 0, 100, 0)), "longitude must be finite");
  // Latitude 100 is wrong too, but the longitudes are checked first.
  EXPECT_EQ(message_of(checked_bbox(200, 0, 100, 0)), "longitude is outside [-180, 180]");
  EXPECT_EQ(message_of(checked_bbox(0, 0, 0, 91)), "latitude is outside [-90, 90]");
  EXPECT_EQ(message_of(checked_bbox(0, 0, -nan, 0)), "latitude must be finite");
  EXPECT_EQ(message_of(checked_bbox(-180, 180, -90, 90)), "<ok>");
}

TEST(PointCover, RadiusBoxes) {
  // Even a zero radius is padded by 1e-10 degrees, so the centre lies strictly inside its box.
  GeoBox zero = *radius_bbox(10, 20, 0);
  EXPECT_NEAR(zero.west, 10 - 1e-10, 1e-13);  // through the longitude wrap
  EXPECT_NEAR(zero.east, 10 + 1e-10, 1e-13);
  EXPECT_LT(zero.west, 10);
  EXPECT_GT(zero.east, 10);
  EXPECT_EQ(zero.south, 20 - 1e-10);
  EXPECT_EQ(zero.north, 20 + 1e-10);
  // Half the circumference reaches every point on the sphere.
  GeoBox world = *radius_bbox(0, 0, 3.141592653589793 * kMetresPerRadian);
  EXPECT_EQ(world.west, -180);
  EXPECT_EQ(world.north, 90);
  // 100 km is about 0.9 degrees at the equator, so the east edge passes 180 and wraps to about
  // -179.6.
  GeoBox dateline = *radius_bbox(179.5, 0, 100000);
  EXPECT_GT(dateline.west, dateline.east);
  // 50 km is about 0.45 degrees, which carries 89.9 past the pole, where every longitude is in
  // reach.
  GeoBox pole = *radius_bbox(0, 89.9, 50000);
  EXPECT_EQ(pole.west, -180);
  EXPECT_EQ(pole.east, 180);
  EXPECT_EQ(pole.north, 90);
  // Here a longitude of 190 is wrapped to -170, whereas checked_bbox refuses values beyond 180 and
  // a latitude of 100 is refused below.
  GeoBox wrapped = *radius_bbox(190, 0, 10);
  EXPECT_NEAR(wrapped.west, -170, 1e-3);
  EXPECT_EQ(message_of(radius_bbox(0, 0, -1)), "radius must be non-negative");
  // Negative zero is not less than zero, so it passes as a zero radius.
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
  // -180 and 180 are one meridian but fall in columns at opposite ends of the grid, so a box
  // touching either edge must cover both columns.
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
  // The filter takes the radius first, then longitude and latitude; radius_bbox takes the radius
  // last.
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

// Bbox values reach the cover unchecked: a NaN or infinite edge covers its axis to the grid's
// end (every longitude when the edge is a longitude), huge values clamp, nothing is undefined.
TEST(PointCover, NonFiniteAndHugeBboxValuesCoverWhatTheyMayHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PointFilter filter;
    std::vector<std::pair<double, double>> points;  // must lie in the cover
  };
  // Sending NaN to the first cell, as point_hilbert does, would not do for an edge: a NaN north
  // would become row 0 and the cover would miss {5, 89.9}.
  const Case cases[] = {
      {PointFilter::bbox(nan, 10, 0, 1), {{-179.9, 0.5}, {0, 0.5}, {179.9, 0.5}, {180, 1}}},
      {PointFilter::bbox(0, nan, 0, 1), {{-179.9, 0.5}, {179.9, 0.5}}},
      {PointFilter::bbox(0, 10, nan, 1), {{5, -89.9}, {5, 0.5}}},
      {PointFilter::bbox(0, 10, 0, nan), {{5, 0.5}, {5, 89.9}, {10, 90}}},
      {PointFilter::bbox(inf, -inf, 0, 1), {{-179.9, 0.5}, {179.9, 0.5}}},
      {PointFilter::bbox(0, 10, -inf, inf), {{5, -90}, {5, 90}}},
      {PointFilter::bbox(-1e300, 1e300, -1e300, 1e300), {{0, 0}, {-180, -90}, {180, 90}}},
  };
  for (const Case& c : cases) {
    auto cover = radius_cell_ranges(c.filter);
    ASSERT_TRUE(cover);
    expect_sorted_disjoint(cover->ranges);
    for (const auto& [lon, lat] : c.points) {
      // The check is one-sided: extra cells pass, a missing one fails.
      EXPECT_TRUE(covers(cover->ranges, point_hilbert(lon, lat)))
          << c.filter.west << " " << c.filter.east << " " << c.filter.south << " " << c.filter.north
          << ": " << lon << " " << lat;
    }
  }
}

}  // namespace
}  // namespace zorvial::engine
