#include "core/engine/src/geometry/geodesic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace zorvial::engine {
namespace geodesic_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kQuarterMeridian = 10001965.729;
constexpr double kHalfMeridian = 20003931.458;

Geometry point(double lon, double lat) { return Geometry{Geometry::Point{{lon, lat}}}; }
Geometry line(PositionList positions) { return Geometry{Geometry::LineString{positions}}; }
Geometry polygon(RingList rings) { return Geometry{Geometry::Polygon{rings}}; }

TEST(Geodesic, InverseOnTheEllipsoid) {
  EXPECT_EQ(geodesic_inverse(52.52, 13.405, 52.52, 13.405), 0.0);
  EXPECT_NEAR(geodesic_inverse(0, 0, 90, 0), kQuarterMeridian, 1e-3);
  EXPECT_NEAR(geodesic_inverse(-90, 0, 90, 0), kHalfMeridian, 1e-3);
  // Antipodal pairs: the shortest geodesic runs over a pole, half the meridian, for every pair.
  const Position antipodal[][2] = {
      {{0, 0}, {180, 0}},
      {{30, 10}, {-150, -10}},
      {{60.25, -45.5}, {-119.75, 45.5}},
      {{-179.999, 0.001}, {0.001, -0.001}},
  };
  for (const auto& pair : antipodal) {
    EXPECT_NEAR(geodesic_distance(pair[0], pair[1]), kHalfMeridian, 1e-3)
        << pair[0].x << "," << pair[0].y;
  }
  // Nearly antipodal pairs converge to finite distances below the antipodal one.
  for (double offset : {1e-9, 1e-6, 1e-3, 0.5}) {
    double d = geodesic_distance({0, 0}, {180 - offset, offset});
    EXPECT_TRUE(std::isfinite(d)) << offset;
    EXPECT_LE(d, kHalfMeridian + 1e-3) << offset;
    EXPECT_GT(d, kHalfMeridian - 200000) << offset;
  }
  EXPECT_TRUE(std::isnan(geodesic_inverse(91, 0, 0, 0)));
}

TEST(Geodesic, WrapLongitude) {
  const double cases[][2] = {
      {0, 0},      {179.5, 179.5}, {180, -180}, {-180, -180},
      {190, -170}, {-190, 170},    {540, -180}, {-725, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_longitude(c[0]), c[1]) << c[0];
  EXPECT_TRUE(std::isnan(wrap_longitude(kNaN)));
}

TEST(Geodesic, MarginsAndErrorAllowances) {
  EXPECT_EQ(curvature_margin(0), 0);
  EXPECT_DOUBLE_EQ(curvature_margin(5), 0.0275);
  EXPECT_DOUBLE_EQ(estimate_error_m(5), 3050);
  // Beyond 5 degrees: (atan(1/s) - atan(s)) in degrees, s = sqrt(cos(span / 2)).
  double s = std::sqrt(std::cos(10 * 0.017453292519943295 * 0.5));
  double wide = (std::atan(1 / s) - std::atan(s)) * 57.29577951308232;
  EXPECT_DOUBLE_EQ(curvature_margin(10), wide);
  EXPECT_DOUBLE_EQ(estimate_error_m(10), wide * 111700.0);
  // The two forms nearly agree at the 5 degree seam.
  EXPECT_NEAR(curvature_margin(5.0000001), curvature_margin(5), 1e-3);
  // A half-span cosine at or below zero saturates; spans past 180 count as 180.
  EXPECT_EQ(curvature_margin(360), curvature_margin(180));
  EXPECT_NEAR(curvature_margin(180), 90.0, 1e-6);
  EXPECT_EQ(longitude_scale(0, 0), std::cos(0.017453292519943295));
  EXPECT_EQ(longitude_scale(0, 89.5), std::cos(90 * 0.017453292519943295));
}

TEST(Geodesic, EstimatesStayBelowTheTrueDistance) {
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> lat(-89, 89);
  std::uniform_real_distribution<double> step(-1, 1);
  std::uniform_real_distribution<double> exponent(-3, 2);
  for (int round = 0; round < 2000; ++round) {
    // Segments from a thousandth of a degree to a hundred degrees long, near and far points.
    double scale = std::pow(10.0, exponent(random));
    auto near = [&](Position q) {
      return Position{q.x + step(random) * scale,
                      std::clamp(q.y + step(random) * scale, -90.0, 90.0)};
    };
    Position p{lon(random), lat(random)};
    Position a = round % 4 ? near(p) : Position{lon(random), lat(random)};
    Position b = near(a);
    EXPECT_LE(planar_point_estimate(p, a), geodesic_distance(p, a) + 1e-6)
        << p.x << "," << p.y << " " << a.x << "," << a.y;
    EXPECT_LE(segment_lower_bound_m(p, a, b, 0), point_segment_distance(p, a, b) + 1e-6)
        << p.x << "," << p.y << " " << a.x << "," << a.y << " " << b.x << "," << b.y;
  }
}

TEST(Geodesic, SegmentLowerBoundHoldsWhereTheArcBowsAwayFromTheChord) {
  // At latitude 80 an arc of 1.75 by 1.74 degrees bows about 1.4 km off the straight line in
  // degrees, beyond the planar allowance of 122 m per square degree.
  Position a{-139.16187132736127, 80.263107672179189};
  Position b{-140.91268496374479, 78.525896756180558};
  Position on_arc = great_circle_point(a, b, 0.5);
  SegmentEstimate e = planar_segment_estimate(on_arc, a, b);
  EXPECT_GT(e.estimate_m - e.error_m, 800);
  EXPECT_LT(point_segment_distance(on_arc, a, b), 1e-6);
  EXPECT_LT(segment_lower_bound_m(on_arc, a, b, 1.0), 1e-6);
  // So a search with a 1 m limit finds the point on the line.
  Geometry line_ab = line({a, b});
  EXPECT_TRUE(geometry_distance_within(point(on_arc.x, on_arc.y), line_ab, 1.0).within);
  EXPECT_TRUE(geometry_distance_within(line_ab, point(on_arc.x, on_arc.y), 1.0).within);
}

TEST(Geodesic, GreatCirclePoints) {
  Position mid = great_circle_point({0, 0}, {90, 0}, 0.5);
  EXPECT_NEAR(mid.x, 45, 1e-12);
  EXPECT_NEAR(mid.y, 0, 1e-12);
  // Across the antimeridian the arc is the short one.
  Position across = great_circle_point({179, 0}, {-179, 0}, 0.5);
  EXPECT_NEAR(std::fabs(across.x), 180, 1e-9);
  // Over the pole.
  EXPECT_NEAR(great_circle_point({0, 80}, {180, 80}, 0.5).y, 90, 1e-9);
  // A pair that is one position gives that position for every fraction.
  Position there = great_circle_point({200, 10}, {-160, 10}, 0.7);
  EXPECT_NEAR(there.x, -160, 1e-9);
  EXPECT_NEAR(there.y, 10, 1e-9);
}

TEST(Geodesic, PointToSegmentDistance) {
  // The antimeridian: (180, 0) lies on the short arc from 179 to -179.
  EXPECT_LT(point_segment_distance({180, 0}, {179, 0}, {-179, 0}), 1e-6);
  EXPECT_LT(point_segment_distance({-180, 0}, {-179, 0}, {179, 0}), 1e-6);
  // Off the middle of an arc on the equator: the meridian degree to (0, 0).
  EXPECT_NEAR(point_segment_distance({0, 1}, {-1, 0}, {1, 0}), geodesic_inverse(1, 0, 0, 0), 1e-6);
  // Beyond an end: the distance to that end.
  EXPECT_NEAR(point_segment_distance({3, 0}, {-1, 0}, {1, 0}), geodesic_inverse(0, 3, 0, 1), 1e-6);
  // A segment whose ends coincide measures as that position.
  EXPECT_NEAR(point_segment_distance({10, 10}, {11, 12}, {11, 12}),
              geodesic_inverse(10, 10, 12, 11), 1e-6);
  // A point on an arc that is not a straight line in degrees: the arc bows towards the pole.
  Position on_arc = great_circle_point({0, 60}, {60, 60}, 0.5);
  EXPECT_GT(on_arc.y, 60.5);
  EXPECT_LT(point_segment_distance(on_arc, {0, 60}, {60, 60}), 1e-3);
}

TEST(Geodesic, VertexAndSegmentLists) {
  PositionList open_ring{{0, 0}, {1, 0}, {1, 1}};
  PositionList closed_ring{{0, 0}, {1, 0}, {1, 1}, {0, 0}};
  EXPECT_EQ(ring_segments(open_ring),
            (std::vector<Segment>{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 0}}}));
  EXPECT_EQ(ring_segments(closed_ring), ring_segments(open_ring));
  EXPECT_TRUE(ring_segments({{5, 5}}).empty());
  EXPECT_EQ(ring_segments({{kNaN, 0}, {1, 0}, {kNaN, 0}}).size(), 3u);

  EXPECT_EQ(geometry_vertices(point(3, 4)), (std::vector<Position>{{3, 4}}));
  EXPECT_TRUE(geometry_segments(point(3, 4)).empty());
  EXPECT_TRUE(geometry_segments(Geometry{Geometry::MultiPoint{{{1, 1}, {2, 2}}}}).empty());
  EXPECT_EQ(geometry_segments(line(open_ring)).size(), 2u);  // a line gets no closing segment
  EXPECT_TRUE(geometry_segments(line({{1, 1}})).empty());
  Geometry lines{Geometry::MultiLineString{{{{0, 0}}, {{1, 1}, {2, 2}, {3, 3}}}}};
  EXPECT_EQ(geometry_segments(lines).size(), 2u);
  EXPECT_EQ(geometry_vertices(lines).size(), 4u);
  Geometry polygons{Geometry::MultiPolygon{{{open_ring}, {}, {closed_ring, open_ring}}}};
  EXPECT_EQ(geometry_vertices(polygons).size(), 10u);
  EXPECT_EQ(geometry_segments(polygons).size(), 9u);
  EXPECT_TRUE(geometry_vertices(Geometry{Geometry::Polygon{}}).empty());
}

TEST(Geodesic, BoundingBoxProofOfSeparation) {
  // Boxes on either side of the antimeridian are 10 degrees (about 1,113 km) apart.
  Geometry east = line({{170, 0}, {175, 0}});
  Geometry west = line({{-175, 0}, {-170, 0}});
  EXPECT_TRUE(bbox_exceeds(1000000, east, west));
  EXPECT_TRUE(bbox_exceeds(1000000, west, east));
  EXPECT_FALSE(bbox_exceeds(1100000, east, west));
  EXPECT_FALSE(bbox_exceeds(kNaN, east, west));
  // Overlapping boxes are never proved apart.
  EXPECT_FALSE(bbox_exceeds(0, east, line({{172, -1}, {180, 1}})));
  // A box wider than 180 degrees never proves separation.
  Geometry wide = line({{-100, 0}, {100, 0}});
  EXPECT_FALSE(bbox_exceeds(0, wide, point(0, 80)));
  EXPECT_FALSE(bbox_exceeds(0, Geometry{Geometry::LineString{}}, point(0, 0)));
}

TEST(Geodesic, BoundaryDistanceSearch) {
  Geometry berlin = point(13.405, 52.52);
  EXPECT_EQ(geometry_distance_within(berlin, berlin, 0).within, true);
  EXPECT_EQ(geometry_distance_within(berlin, berlin, 0).distance_m, 0.0);

  Geometry empty{Geometry::MultiPoint{}};
  DistanceWithin none = geometry_distance_within(empty, berlin, kInf);
  EXPECT_TRUE(none.within);
  EXPECT_EQ(none.distance_m, kInf);
  EXPECT_FALSE(geometry_distance_within(empty, berlin, 1e9).within);

  Geometry paris = point(2.3522, 48.8566);
  double berlin_paris = geodesic_distance({13.405, 52.52}, {2.3522, 48.8566});
  DistanceWithin nan_limit = geometry_distance_within(berlin, paris, kNaN);
  EXPECT_FALSE(nan_limit.within);
  EXPECT_EQ(nan_limit.distance_m, berlin_paris);
  DistanceWithin negative = geometry_distance_within(berlin, paris, -1);
  EXPECT_FALSE(negative.within);
  EXPECT_EQ(negative.distance_m, kInf);
  EXPECT_TRUE(geometry_distance_within(berlin, paris, berlin_paris).within);
  EXPECT_FALSE(geometry_distance_within(berlin, paris, berlin_paris - 1).within);

  // A point inside a polygon measures to the nearest ring, not 0.
  Geometry square = polygon({{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}});
  DistanceWithin inside = geometry_distance_within(point(0, 0.5), square, kInf);
  EXPECT_TRUE(inside.within);
  // The top edge is a great-circle arc, which bows north of latitude 1 between its ends.
  Position top = great_circle_point({1, 1}, {-1, 1}, 0.5);
  EXPECT_GT(top.y, 1.0001);
  EXPECT_NEAR(inside.distance_m, geodesic_distance({0, 0.5}, top), 1e-6);
  // The nearest pair may be a vertex of the second geometry against a segment of the first.
  DistanceWithin reverse = geometry_distance_within(square, point(0, 3), kInf);
  EXPECT_NEAR(reverse.distance_m, point_segment_distance({0, 3}, {1, 1}, {-1, 1}), 1e-9);
  // Across the antimeridian, a line and a point 1 degree north of it.
  DistanceWithin across =
      geometry_distance_within(line({{179, 0}, {-179, 0}}), point(180, 1), kInf);
  EXPECT_NEAR(across.distance_m, geodesic_inverse(0, 180, 1, 180), 1e-6);
  // A finite limit stops at the first pair within it.
  DistanceWithin early = geometry_distance_within(line({{0, 0}, {0, 10}}), point(0, 5), 1e6);
  EXPECT_TRUE(early.within);
  EXPECT_LE(early.distance_m, 1e6);
}

}  // namespace geodesic_test
}  // namespace zorvial::engine
