#include "core/engine/src/geometry/geometry_predicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/geometry/sphere_vector.h"

namespace zorvial::engine {
namespace geometry_predicates_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// About 1 m of longitude on the equator.
constexpr double kOneMetreLon = 9e-6;

Geometry point(double lon, double lat) { return Geometry{Geometry::Point{{lon, lat}}}; }
Geometry line(PositionList positions) { return Geometry{Geometry::LineString{positions}}; }
Geometry polygon(RingList rings) { return Geometry{Geometry::Polygon{rings}}; }
PositionList box_ring(double lon_lo, double lat_lo, double lon_hi, double lat_hi) {
  return {{lon_lo, lat_lo}, {lon_hi, lat_lo}, {lon_hi, lat_hi}, {lon_lo, lat_hi}, {lon_lo, lat_lo}};
}
Geometry box(double lon_lo, double lat_lo, double lon_hi, double lat_hi) {
  return polygon({box_ring(lon_lo, lat_lo, lon_hi, lat_hi)});
}

// A unit square with a hole in its middle.
const Geometry kHoled = polygon({box_ring(0, 0, 1, 1), box_ring(0.4, 0.4, 0.6, 0.6)});

TEST(GeometryIntersects, Cases) {
  struct Case {
    const char* what;
    Geometry a, b;
    bool intersect;
  };
  const Case cases[] = {
      {"polygons sharing only a corner", box(0, 0, 1, 1), box(1, 1, 2, 2), true},
      {"polygons 1 m apart", box(0, 0, 1, 1), box(1 + kOneMetreLon, 0, 2, 1), false},
      {"point on the exterior ring", point(1, 0.5), box(0, 0, 1, 1), true},
      {"point inside", point(0.2, 0.7), kHoled, true},
      {"point strictly inside the hole", point(0.5, 0.5), kHoled, false},
      {"point on the hole's ring", point(0.4, 0.5), kHoled, true},
      {"polygon wholly inside another", box(0.1, 0.1, 0.2, 0.2), box(0, 0, 1, 1), true},
      {"line through a polygon, ends outside", line({{-1, 0.5}, {2, 0.5}}), box(0, 0, 1, 1), true},
      {"line beside a polygon", line({{-1, 1.5}, {2, 1.5}}), box(0, 0, 1, 1), false},
      {"lines crossing", line({{0, 0}, {2, 2}}), line({{0, 2}, {2, 0}}), true},
      {"lines touching at an end", line({{0, 0}, {1, 1}}), line({{1, 1}, {2, 0}}), true},
      {"equal points", point(13.405, 52.52), point(13.405, 52.52), true},
      {"points 1 m apart", point(0, 0), point(kOneMetreLon, 0), false},
      {"point at a line's end", point(2, 0), line({{0, 0}, {2, 0}}), true},
      {"ring across the antimeridian", point(180, 0),
       polygon({{{179, -1}, {-179, -1}, {-179, 1}, {179, 1}, {179, -1}}}), true},
      {"the antimeridian ring is narrow", point(0, 0),
       polygon({{{179, -1}, {-179, -1}, {-179, 1}, {179, 1}, {179, -1}}}), false},
      {"point near the pole inside a ring at 80", point(0, 89),
       polygon({{{0, 80}, {90, 80}, {180, 80}, {-90, 80}, {0, 80}}}), true},
      {"point at 70 outside a ring at 80", point(0, 70),
       polygon({{{0, 80}, {90, 80}, {180, 80}, {-90, 80}, {0, 80}}}), false},
      {"empty geometry", Geometry{Geometry::MultiPoint{}}, box(0, 0, 1, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geometries_intersect(c.a, c.b), c.intersect) << c.what;
    EXPECT_EQ(geometries_intersect(c.b, c.a), c.intersect) << c.what << " (exchanged)";
  }
}

TEST(GeometryIntersects, PointInRing) {
  PositionList ring = box_ring(0, 0, 1, 1);
  EXPECT_TRUE(point_in_ring({0.5, 0.5}, ring, false));
  EXPECT_FALSE(point_in_ring({1, 0.5}, ring, false) && point_in_ring({0, 0.5}, ring, false));
  EXPECT_TRUE(point_in_ring({1, 0.5}, ring, true));
  EXPECT_FALSE(point_in_ring({1.5, 0.5}, ring, true));
  // An unclosed ring gets its closing edge.
  EXPECT_TRUE(point_in_ring({0.5, 0.5}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false));
  // Fewer than 3 positions contain nothing, even with boundary counting.
  EXPECT_FALSE(point_in_ring({0.5, 0}, {{0, 0}, {1, 0}}, true));
  // Winding on the sphere for rings of more than 5 degrees, both orientations.
  PositionList polar{{0, 80}, {90, 80}, {180, 80}, {-90, 80}, {0, 80}};
  PositionList polar_reversed(polar.rbegin(), polar.rend());
  EXPECT_TRUE(point_in_ring({0, 89}, polar, false));
  EXPECT_TRUE(point_in_ring({123, 85}, polar_reversed, false));
  EXPECT_FALSE(point_in_ring({0, 75}, polar, false));
  // A ring position at p's antipode leaves no tangent direction: outside.
  EXPECT_FALSE(point_in_ring({45, -10}, {{-135, 10}, {0, 30}, {90, 30}, {-135, 10}}, false));
}

TEST(GeometryIntersects, ArcsThatBowAwayFromTheirLinesAtHighLatitude) {
  // At latitude 80 the arc of the edge a-b lies about 1.4 km west of the straight line in
  // degrees. A point between them is inside the ring of arcs, and a point on the arc is on
  // the boundary.
  Position a{-139.16187132736127, 80.263107672179189};
  Position b{-140.91268496374479, 78.525896756180558};
  PositionList ring{a, b, {-136, 79.5}, a};
  Position on_arc = great_circle_point(a, b, 0.5);
  Position between{on_arc.x + 0.02, on_arc.y};
  EXPECT_TRUE(point_in_ring(between, ring, false));
  EXPECT_TRUE(geometries_intersect(point(between.x, between.y), polygon({ring})));
  EXPECT_TRUE(geometries_intersect(point(on_arc.x, on_arc.y), polygon({ring})));
  EXPECT_TRUE(geometries_intersect(point(on_arc.x, on_arc.y), line({a, b})));
  // West of the arc is outside.
  EXPECT_FALSE(point_in_ring({on_arc.x - 0.02, on_arc.y}, ring, true));
}

// The oracle of the property test: whether the ring of great-circle arcs winds around p,
// and the central angle from p to the nearest arc (to leave out points on the boundary).
bool ring_winds_around(Position p, const PositionList& ring) {
  Vec3 up = unit_vector(p);
  auto tangent = [&](Position v) {
    Vec3 t = unit_vector(v) - dot(up, unit_vector(v)) * up;
    return (1 / norm(t)) * t;
  };
  Vec3 previous = tangent(ring.back());
  double sum = 0;
  for (const Position& v : ring) {
    Vec3 t = tangent(v);
    sum += std::atan2(dot(cross(previous, t), up), dot(previous, t));
    previous = t;
  }
  return std::fabs(sum) > 3.141592653589793;
}

double angle_to_ring(Position p, const PositionList& ring) {
  Vec3 up = unit_vector(p);
  double least = 4;
  for (size_t k = 0; k + 1 < ring.size(); ++k) {
    Vec3 a = unit_vector(ring[k]);
    Vec3 b = unit_vector(ring[k + 1]);
    Vec3 normal = cross(a, b);
    normal = (1 / norm(normal)) * normal;
    Vec3 foot = up - dot(up, normal) * normal;
    bool beside = dot(cross(a, foot), normal) >= 0 && dot(cross(foot, b), normal) >= 0;
    double to_arc = beside ? std::asin(std::fabs(dot(up, normal)))
                           : std::fmin(std::acos(std::fmin(dot(up, a), 1.0)),
                                       std::acos(std::fmin(dot(up, b), 1.0)));
    least = std::fmin(least, to_arc);
  }
  return least;
}

TEST(GeometryIntersects, SmallRingsAtHighLatitudesAgreeWithTheirArcs) {
  // Rings of 2 to 5 degrees at latitudes 65 to 85, where arcs bow far from the straight lines
  // in degrees: the corrected planar test agrees with the winding of the ring of arcs for
  // every point more than about 5 m from the boundary.
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared = 0;
  for (int ring_number = 0; ring_number < 400; ++ring_number) {
    double size = 2 + 2.9 * unit(random);
    Position centre{-180 + 360 * unit(random),
                    (unit(random) < 0.5 ? -1 : 1) * (65 + 20 * unit(random))};
    int corners = 3 + static_cast<int>(unit(random) * 5);
    PositionList ring;
    for (int k = 0; k < corners; ++k) {
      double bearing = 2 * 3.141592653589793 * (k + 0.8 * unit(random)) / corners;
      double reach = size / 2 * (0.5 + 0.5 * unit(random));
      ring.push_back({centre.x + reach * std::cos(bearing), centre.y + reach * std::sin(bearing)});
    }
    ring.push_back(ring.front());
    for (int probe = 0; probe < 10; ++probe) {
      Position p{centre.x + size * (unit(random) - 0.5), centre.y + size * (unit(random) - 0.5)};
      if (angle_to_ring(p, ring) * 6371000 < 5) continue;
      ++compared;
      ASSERT_EQ(point_in_ring(p, ring, false), ring_winds_around(p, ring))
          << "ring " << ring_number << " point " << p.x << "," << p.y;
    }
  }
  EXPECT_GT(compared, 3900);
}

TEST(GeometryWithin, Cases) {
  struct Case {
    const char* what;
    Geometry a, b;
    bool within;
  };
  const Geometry square = box(0, 0, 1, 1);
  const Geometry across = polygon({{{179, -1}, {-179, -1}, {-179, 1}, {179, 1}, {179, -1}}});
  const Case cases[] = {
      {"point 0.1 degree inside", point(0.1, 0.5), square, true},
      {"point on the exterior ring", point(1, 0.5), square, false},
      {"point in the hole", point(0.5, 0.5), kHoled, false},
      {"point on the hole's ring", point(0.4, 0.5), kHoled, false},
      {"polygon inside", box(0.1, 0.1, 0.2, 0.2), square, true},
      {"polygon sharing an edge, inside", box(0, 0, 0.5, 0.5), square, true},
      // Deliberately only vertices count: these lie around the hole, not in it.
      {"polygon around a hole", box(0.3, 0.3, 0.7, 0.7), kHoled, true},
      {"line on the exterior ring", line({{0, 0}, {1, 0}, {1, 1}}), square, false},
      {"line with one vertex inside", line({{0, 0}, {0.5, 0.5}}), square, true},
      {"point at a line's end", point(2, 0), line({{0, 0}, {2, 0}}), true},
      {"point within 1e-9 degree of a line", point(1, 1e-10), line({{0, 0}, {2, 0}}), true},
      {"point beside a line", point(1, 1e-8), line({{0, 0}, {2, 0}}), false},
      {"point on a point", point(3, 4), point(3, 4 + 1e-10), true},
      {"point off a point", point(3, 4), point(3, 4.001), false},
      {"points on points", Geometry{Geometry::MultiPoint{{{1, 1}, {2, 2}}}},
       Geometry{Geometry::MultiPoint{{{2, 2}, {1, 1}, {3, 3}}}}, true},
      {"line of one position", point(0, 0), line({{0, 0}}), false},
      {"polygon without rings", point(0, 0), polygon({}), false},
      {"empty inner geometry", Geometry{Geometry::LineString{}}, square, false},
      // Deliberately only vertices count: the edge leaves through the notch of this U.
      {"edge leaving between vertices", line({{0.1, 0.9}, {0.9, 0.9}}),
       polygon({{{0, 0}, {1, 0}, {1, 1}, {0.8, 1}, {0.8, 0.2}, {0.2, 0.2}, {0.2, 1}, {0, 1}}}),
       true},
      // Raw degrees: the ring from 179 to -179 is the wide shape those numbers describe.
      {"wide raw shape holds 0", point(0, 0), across, true},
      {"wide raw shape lacks 180", point(180, 0), across, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geometry_within(c.a, c.b), c.within) << c.what;
    EXPECT_EQ(geometry_contains(c.b, c.a), c.within) << c.what << " (contains)";
  }
  Geometry in_second{Geometry::MultiPolygon{{{}, {box_ring(5, 5, 6, 6)}}}};
  EXPECT_TRUE(geometry_within(point(5.5, 5.5), in_second));
}

TEST(GeometryWithin, PlanarRingTests) {
  PositionList ring = box_ring(0, 0, 1, 1);
  EXPECT_TRUE(point_in_planar_ring_closed(ring, {1, 0.5}));
  EXPECT_FALSE(point_in_planar_ring_open(ring, {1, 0.5}));
  EXPECT_TRUE(point_in_planar_ring_closed(ring, {0.5, 0.5}));
  EXPECT_TRUE(point_in_planar_ring_open(ring, {0.5, 0.5}));
  EXPECT_FALSE(point_in_planar_ring_closed(ring, {1.5, 0.5}));
  EXPECT_FALSE(point_in_planar_ring_closed({}, {0, 0}));
  // A ring of one position is touched at that position only.
  EXPECT_TRUE(point_in_planar_ring_closed({{2, 2}}, {2, 2}));
  EXPECT_FALSE(point_in_planar_ring_open({{2, 2}}, {2, 2}));
  EXPECT_FALSE(point_in_planar_ring_closed({{2, 2}, {3, 3}}, {2.5, 2.6}));
}

TEST(GeometryDistance, Compositions) {
  Geometry berlin = point(13.405, 52.52);
  Geometry paris = point(2.3522, 48.8566);
  double apart = geodesic_distance({13.405, 52.52}, {2.3522, 48.8566});
  EXPECT_EQ(geometry_distance(berlin, paris), apart);
  EXPECT_TRUE(geometry_dwithin(berlin, paris, apart));
  EXPECT_FALSE(geometry_dwithin(berlin, paris, apart - 1));
  EXPECT_FALSE(geometry_dwithin(berlin, paris, kNaN));
  // Inside a polygon the distance is 0, not the distance to the ring.
  EXPECT_EQ(geometry_distance(point(0.5, 0.5), box(0, 0, 1, 1)), 0.0);
  EXPECT_TRUE(geometry_dwithin(point(0.5, 0.5), box(0, 0, 1, 1), 0));
  EXPECT_EQ(geometry_distance(Geometry{Geometry::LineString{}}, berlin), kInf);
  // Across the antimeridian.
  EXPECT_NEAR(geometry_distance(point(179.5, 0), point(-179.5, 0)),
              geodesic_inverse(0, 179.5, 0, -179.5), 1e-9);
}

TEST(GeometryPredicates, NonFiniteCoordinatesGiveAnAnswer) {
  // Nothing here converts to integers; the sanitizers watch for anything undefined.
  for (double bad : {kNaN, kInf, -kInf, 1e300, -1e300}) {
    const Geometry shapes[] = {point(bad, 0), point(0, bad), line({{0, 0}, {bad, 1}}),
                               polygon({{{0, 0}, {1, 0}, {bad, bad}, {0, 1}}}), box(0, 0, 1, 1)};
    for (const Geometry& a : shapes) {
      for (const Geometry& b : shapes) {
        (void)geometries_intersect(a, b);
        (void)geometry_within(a, b);
        (void)geometry_distance(a, b);
        (void)geometry_dwithin(a, b, 1000);
        (void)bbox_exceeds(bad, a, b);
        (void)geometry_distance_within(a, b, bad);
      }
    }
  }
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_FALSE(geometries_intersect(point(bad, 0), box(0, 0, 1, 1))) << bad;
    EXPECT_FALSE(geometry_within(point(bad, 0), box(0, 0, 1, 1))) << bad;
  }
}

}  // namespace geometry_predicates_test
}  // namespace zorvial::engine
