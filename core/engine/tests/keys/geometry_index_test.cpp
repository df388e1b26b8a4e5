/*
 * Checks how a geometry's bounding box becomes index postings: the widening to a covering box, the
 * grid cells of a rectangle, and the outward rounding of the stored f32 box. Together they keep
 * one promise, that an index entry never covers less than its geometry, even for NaN, infinite or
 * out-of-range coordinates. A box lists its minimum and maximum longitude, then its minimum and
 * maximum latitude.
 */
#include "core/engine/src/keys/geometry_index.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace zorvial::engine {
namespace geometry_index_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kMaxF = std::numeric_limits<float>::max();

// Each edge is clamped in f64; a non-finite edge reaches the grid's end on its own side.
TEST(GeometryCells, CellRectClampsEveryEdge) {
  // At level 8 there are 256 cells per axis, so longitude 20 falls in cell 142, as (20 + 180) /
  // 360 * 256 is 142.2. Longitude 180 would compute to one past the last cell and is clamped back,
  // to 4095 at level 12. A NaN maximum goes to 255 and a NaN minimum to 0, which widens the
  // rectangle.
  struct Case {
    uint32_t level;
    GeometryBbox box;
    CellRect expected;
  };
  const Case cases[] = {
      {12, {13.405, 13.405, 52.52, 52.52}, {2200, 2200, 3243, 3243}},
      {12, {180, 180, 90, 90}, {4095, 4095, 4095, 4095}},
      {12, {-180, -180, -90, -90}, {0, 0, 0, 0}},
      {8, {kNaN, kNaN, 0, 0}, {0, 255, 128, 128}},
      {8, {0, 0, kNaN, kNaN}, {128, 128, 0, 255}},
      {8, {kInf, kInf, -kInf, -kInf}, {0, 255, 0, 255}},
      {8, {-kInf, kInf, -kInf, kInf}, {0, 255, 0, 255}},
      {8, {1e300, 1e300, -1e300, -1e300}, {255, 255, 0, 0}},
      {8, {-1e300, 1e300, 1e300, 1e300}, {0, 255, 255, 255}},
      {8, {-1.7e308, 1.7e308, -1.7e308, 1.7e308}, {0, 255, 0, 255}},
      {16, {179.999999, 180, 0, 0}, {65535, 65535, 32768, 32768}},
      {0, {kNaN, 1e300, -kInf, 5}, {0, 0, 0, 0}},
      {8, {20, 10, 0, 0}, {142, 135, 128, 128}},  // an inverted box stays inverted
  };
  for (const Case& c : cases) {
    CellRect got = cell_rect(c.level, c.box);
    EXPECT_EQ(got, c.expected) << c.box.min_lon << " " << c.box.max_lon << " " << c.box.min_lat
                               << " " << c.box.max_lat << " level " << c.level;
  }
  // The same inverted box that cell_rect passes through has no cell list at all.
  EXPECT_EQ(cells_for_bbox(8, 20, 10, 0, 0), std::nullopt);
}

TEST(GeometryCells, BoxRoundsOutwardToF32AndSaturates) {
  struct Case {
    GeometryBbox box;
    std::array<float, 4> expected;
  };
  // 1.0000000001 would round to 1 as the nearest f32, leaving the point outside its own box; the
  // maximum edge therefore takes the next float up.
  const float above_1 = std::nextafter(1.0f, 2.0f);
  // This lies so little above the largest f32 that rounding to nearest would give that maximum. As
  // a minimum edge that is right, but as a maximum edge it has to become infinity.
  const double just_above_max = static_cast<double>(kMaxF) * (1 + 1e-9);
  const Case cases[] = {
      {{1, 1, -0.0, 0.0}, {1, 1, -0.0f, 0.0f}},
      {{1.0000000001, 1.0000000001, 0, 0}, {1, above_1, 0, 0}},
      {{1e300, 1e300, -1e300, -1e300}, {kMaxF, kInfF, -kInfF, -kMaxF}},
      {{just_above_max, just_above_max, 0, 0}, {kMaxF, kInfF, 0, 0}},
      {{kMaxF, kMaxF, -kMaxF, -kMaxF}, {kMaxF, kMaxF, -kMaxF, -kMaxF}},
      {{kNaN, kNaN, kInf, -kInf}, {-kInfF, kInfF, -kInfF, kInfF}},
      {{-kInf, kInf, 1e-50, -1e-50}, {-kInfF, kInfF, 0, -0.0f}},
  };
  for (const Case& c : cases) {
    std::array<float, 4> got = round_box_outward(c.box);
    for (size_t i = 0; i < 4; ++i) {
      // The bits are compared because 0.0f == -0.0f, while the table tells them apart: a minimum
      // of 1e-50 rounds down to 0 and a maximum of -1e-50 rounds up to -0.0.
      EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(c.expected[i]))
          << "edge " << i << " of " << c.box.min_lon << " " << c.box.min_lat << ": " << got[i];
    }
  }
}

// A geometry with a NaN, infinite, huge or out-of-range coordinate may meet any meridian (the
// predicates wrap longitudes), or anything (past a pole): it is indexed over all longitudes,
// or as the whole world, never in one arbitrary clamped cell.
TEST(GeometryCells, CoordinatesOffTheGridAreCoveredByTheWorldCell) {
  struct Case {
    // A bad longitude widens the longitudes alone, so {NaN, 10} keeps latitude 10 to 10. A bad
    // latitude gives up both axes and yields the whole world.
    Geometry geometry;
    GeometryBbox covered;
  };
  const GeometryBbox world{-180, 180, -90, 90};
  const Case cases[] = {
      {Geometry{Geometry::Point{{kNaN, 10}}}, {-180, 180, 10, 10}},
      {Geometry{Geometry::Point{{10, kNaN}}}, world},
      {Geometry{Geometry::Point{{kInf, 10}}}, {-180, 180, 10, 10}},
      {Geometry{Geometry::Point{{10, -kInf}}}, world},
      {Geometry{Geometry::MultiPoint{{{0, 1}, {kInf, 2}}}}, {-180, 180, 1, 2}},
      {Geometry{Geometry::Point{{1e300, 10}}}, {-180, 180, 10, 10}},
      {Geometry{Geometry::Point{{1e300, -1e300}}}, world},
      {Geometry{Geometry::Point{{200, 10}}}, {-180, 180, 10, 10}},
      {Geometry{Geometry::Point{{10, 90.5}}}, world},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(covering_box(*geometry_bbox(c.geometry)), c.covered);
    auto cells = geometry_cell_covering(IndexId{5}, 7, c.geometry);
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), 1u);
    EXPECT_EQ((*cells)[0].key, geometry_posting_key(IndexId{5}, 0, 0, 7));
    // The posting sits in the coarsest cell but still carries the covering box, so a latitude that
    // was in range remains available for filtering.
    EXPECT_EQ((*cells)[0].box, round_box_outward(c.covered));
  }
  // In range, the box is kept as it is, the limits included.
  EXPECT_EQ(covering_box({-180, 180, -90, 90}), (GeometryBbox{-180, 180, -90, 90}));
  EXPECT_EQ(covering_box({-90, 90, 1, 2}), (GeometryBbox{-90, 90, 1, 2}));
  // Being in range is not enough here: a box spanning 340 degrees is widened to all longitudes,
  // while the one above spanning 180 is kept.
  EXPECT_EQ(covering_box({-170, 170, 1, 2}), (GeometryBbox{-180, 180, 1, 2}));
}

}  // namespace geometry_index_test
}  // namespace zorvial::engine
