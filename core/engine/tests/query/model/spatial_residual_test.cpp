/*
 * Pins down the row-level spatial checks: metre distances, the inclusive radius test, the coarse
 * box overlap and the geometry predicates. The distance function is checked first, and the radius
 * cases take their boundary value from it. Small builders make points and two-corner lines whose
 * extent serves as a box, and radius results go through one text form so that verdicts and
 * refusals fit the same table. The tests share no state.
 */
#include "core/engine/src/query/model/spatial_residual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zorvial::engine {
namespace spatial_residual_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Folds the three outcomes into one string. The error is tested first because dereferencing r
// needs a value.
std::string answer(const kernel::Result<bool, const char*>& r) {
  if (!r) return r.error();
  return *r ? "true" : "false";
}

Geometry point(double lon, double lat) { return Geometry{Geometry::Point{{lon, lat}}}; }
// A two-point line is enough here: its extent is the rectangle between the corners. As a real
// geometry it is only the diagonal, so it stands for a box just where extents are compared.
Geometry box(double lon0, double lat0, double lon1, double lat1) {
  return Geometry{Geometry::LineString{{{lon0, lat0}, {lon1, lat1}}}};
}

TEST(SpatialResidual, GeodesicDistanceTakesLongitudeFirst) {
  // From the equator to the pole along a meridian. Read latitude first, the same numbers would
  // mean 90 degrees along the equator, about 10018754 m, so swapped arguments fail this line.
  EXPECT_NEAR(geodesic_distance_m(0, 0, 0, 90), 10001965.729, 1e-3);
  EXPECT_NEAR(geodesic_distance_m(45, -90, 45, 90), 20003931.458, 1e-3);
  EXPECT_EQ(geodesic_distance_m(13.4, 52.5, 13.4, 52.5), 0.0);
  // Across the antimeridian the short way.
  EXPECT_NEAR(geodesic_distance_m(179.5, 0, -179.5, 0), geodesic_distance_m(0, 0, 1, 0), 1e-6);
}

TEST(SpatialResidual, PointWithinRadius) {
  const double d = geodesic_distance_m(13.4, 52.5, 13.5, 52.6);
  struct Case {
    double radius;
    std::string expected;
  };
  // The limit is inclusive: a radius of exactly d passes and the next double below it does not. A
  // tiny negative radius is refused, while -0.0 counts as zero and merely fails to cover d.
  const Case cases[] = {
      {d, "true"},
      {std::nextafter(d, 0.0), "false"},
      {1e300, "true"},
      {0.0, "false"},
      {-0.0, "false"},
      {kNaN, "radius must be finite"},
      {kInf, "radius must be finite"},
      {-kInf, "radius must be finite"},
      {-1e-300, "radius must be non-negative"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer(point_within_radius(13.4, 52.5, 13.5, 52.6, c.radius)), c.expected)
        << c.radius;
  EXPECT_EQ(answer(point_within_radius(1, 2, 1, 2, -0.0)), "true");
  // A distance that cannot be measured (NaN) never passes.
  EXPECT_EQ(answer(point_within_radius(0, 0, kNaN, 0, 1e300)), "false");
  EXPECT_EQ(answer(point_within_radius(0, 0, 0, 95, 1e300)), "false");
}

TEST(SpatialResidual, BoxesOverlapOnTheirF32Boxes) {
  EXPECT_TRUE(geometry_boxes_overlap(box(0, 0, 1, 1), box(1, 1, 2, 2)));      // one shared corner
  EXPECT_TRUE(geometry_boxes_overlap(box(0, 0, 1, 1), box(1, 0.2, 2, 0.5)));  // one edge
  EXPECT_FALSE(geometry_boxes_overlap(box(0, 0, 1, 1), box(1.5, 0, 2, 1)));
  EXPECT_FALSE(geometry_boxes_overlap(box(0, 0, 1, 1), box(0, 1.5, 1, 2)));
  EXPECT_TRUE(geometry_boxes_overlap(box(-10, -10, 10, 10), point(0, 0)));
  // Closer than one f32 step counts as overlapping: both boxes round outward.
  EXPECT_TRUE(geometry_boxes_overlap(point(13.405, 52.52), point(13.405000001, 52.52)));
  // Near 13.4 one f32 step is 2^-20, about 9.5e-7 degrees. The 1e-9 gap above disappears in
  // rounding, while this gap of 0.001 is about a thousand steps and survives.
  EXPECT_FALSE(geometry_boxes_overlap(point(13.405, 52.52), point(13.406, 52.52)));
  // Longitudes compare as plain numbers: no antimeridian handling.
  EXPECT_FALSE(geometry_boxes_overlap(point(179.9, 0), point(-179.9, 0)));
  EXPECT_FALSE(geometry_boxes_overlap(Geometry{Geometry::LineString{}}, box(-180, -90, 180, 90)));
  EXPECT_FALSE(geometry_boxes_overlap(box(-180, -90, 180, 90), Geometry{Geometry::MultiPoint{}}));
  // Huge and non-finite coordinates saturate rather than convert out of range.
  EXPECT_TRUE(geometry_boxes_overlap(point(1e300, 0), box(1e299, -1, kInf, 1)));
  EXPECT_TRUE(geometry_boxes_overlap(point(kNaN, 0), point(5, 0)));  // a NaN edge bounds nothing
  EXPECT_FALSE(geometry_boxes_overlap(point(-1e300, 0), point(0, 0)));
}

TEST(SpatialResidual, GeometryPredicatesTestTheRowAgainstTheQuery) {
  using Kind = GeometryPredicate::Kind;
  Geometry square{Geometry::Polygon{{{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}}}};
  Geometry inner{Geometry::Polygon{{{{0.5, 0.5}, {1, 0.5}, {1, 1}, {0.5, 1}, {0.5, 0.5}}}}};
  Geometry far = point(10, 10);
  struct Case {
    GeometryPredicate predicate;
    Geometry row;
    bool expected;
  };
  // The distance cases bracket one degree of equator, about 111319 m: 111500 covers it and 111000
  // does not. Across the antimeridian 0.2 degrees are about 22264 m, so 30000 matches, unlike the
  // plain longitude comparison of boxes.
  const Case cases[] = {
      {GeometryPredicate::of(Kind::Intersects, square), point(1, 1), true},
      {GeometryPredicate::of(Kind::Intersects, square), far, false},
      // Within: the row lies in the query; Contains: the row holds the query.
      {GeometryPredicate::of(Kind::Within, square), inner, true},
      {GeometryPredicate::of(Kind::Within, inner), square, false},
      {GeometryPredicate::of(Kind::Contains, inner), square, true},
      {GeometryPredicate::of(Kind::Contains, square), inner, false},
      {GeometryPredicate::dwithin(point(0, 0), 111500), point(1, 0), true},
      {GeometryPredicate::dwithin(point(0, 0), 111000), point(1, 0), false},
      {GeometryPredicate::dwithin(point(179.9, 0), 30000), point(-179.9, 0), true},
      {GeometryPredicate::of(Kind::Overlaps, square), box(2, 2, 3, 3), true},
      {GeometryPredicate::of(Kind::Overlaps, square), far, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval_geometry_predicate(c.predicate, c.row), c.expected)
        << static_cast<int>(c.predicate.kind);
  }
}

}  // namespace spatial_residual_test
}  // namespace zorvial::engine
