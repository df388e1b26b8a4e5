// Spatial leaves bound to point and geometry atomics: the shapes each column kind answers, the
// refusals, the distance and coordinate checks, and the rebind of spatial slots.
#include "lang/src/sql/plan/where/spatial_atomics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "lang/src/refuse/refuse.h"
#include "lang/tests/sql/plan/where/text_spatial_fixture.h"

namespace zorvial::lang {
namespace spatial_atomics_test {

using testing::float_param;
using testing::int_param;
using testing::text_param;

// The column `bare` itself resolves; what the refusal reports is that no point index covers it.
constexpr const char* kNoPointIndex =
    "unsupported: a point index on `bare` does not exist. QL_CONTRACT §6: every Tier-1 predicate "
    "on an indexed field is answered index-side, so the predicate compiles to a filter that NAMES "
    "an index; without one there is nothing to name";

class SpatialAtomics : public testing::TextSpatialFixture {
 protected:
  // The leaf of `where`, with its distance taken away.
  QlResult<BoundPredicate> without_distance(std::string_view where) {
    // The distance is removed from the parsed tree rather than left out of the text, so the bind
    // sees a leaf that parsed correctly and its own check has to catch the gap.
    BooleanFilter tree = testing::parsed_where(where);
    auto* leaf = std::get_if<BooleanFilter::Leaf>(&tree.value);
    EXPECT_NE(leaf, nullptr) << where;
    // EXPECT_NE does not stop the function, so a null leaf must not be followed here, and the null
    // test below ends the helper with an error of its own.
    auto* spatial = leaf ? std::get_if<Predicate::Spatial>(&leaf->predicate.value) : nullptr;
    EXPECT_NE(spatial, nullptr) << where;
    if (spatial == nullptr) return std::unexpected(QlError::unsupported("no spatial leaf"));
    spatial->metres.reset();
    CompileContext c = context();
    return bind_predicate(c, t_, tree);
  }
};

TEST_F(SpatialAtomics, EachColumnKindAnswersItsShapes) {
  // The printed order differs from the SQL. A radius shows metres, longitude, latitude. A box
  // shows west, east, south, north, so ST_MakeEnvelope(0, 0, 1, 1) prints as 0, 1, 0, 1. West 170
  // with east -170 is kept as a box across the 180th meridian, whereas south above north is
  // refused. Longitude 180, latitude -90 and distance 0 are valid limits.
  const std::pair<std::string, std::string> cases[] = {
      {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, 500)", "Point(Radius(500.0, 1.0, 2.0))"},
      {"ST_DWithin(loc, ST_MakePoint(180, -90)::geography, 0)", "Point(Radius(0.0, 180.0, -90.0))"},
      {"ST_DWithin(loc::geography, ST_MakePoint(1, 2), 5)", "Point(Radius(5.0, 1.0, 2.0))"},
      {"ST_Within(loc, ST_MakeEnvelope(0, 0, 1, 1, 4326))", "Point(Bbox(0.0, 1.0, 0.0, 1.0))"},
      {"ST_Within(loc, ST_MakeEnvelope(170, 0, -170, 1, 4326))",
       "Point(Bbox(170.0, -170.0, 0.0, 1.0))"},
      {"ST_DWithin(area, ST_MakePoint(1, 2)::geography, 500)", "Geometry(DWithin, Point, 500.0)"},
      {"ST_Intersects(area, ST_GeomFromText('LINESTRING(0 0, 1 1)')::geography)",
       "Geometry(Intersects, LineString)"},
      {"ST_Within(area, ST_MakeEnvelope(0, 0, 1, 1, 4326))", "Geometry(Within, Polygon)"},
      {"ST_Contains(area, ST_SetSRID(ST_MakePoint(1, 2), 4326))", "Geometry(Contains, Point)"},
      {"area && ST_MakeEnvelope(0, 0, 1, 1, 4326)", "Geometry(Overlaps, Polygon)"},
      {"NOT ST_Within(loc, ST_MakeEnvelope(0, 0, 1, 1, 4326))",
       "Not(Point(Bbox(0.0, 1.0, 0.0, 1.0)))"},
      // Refusals of the point column.
      {"ST_Intersects(loc, ST_MakePoint(1, 2)::geography)",
       "unsupported: Intersects on a Point column: a Point column answers ST_Within(col, "
       "ST_MakeEnvelope(...)) and ST_DWithin(col, ST_MakePoint(lon, lat)::geography, metres)"},
      {"ST_Contains(loc, ST_SetSRID(ST_MakePoint(1, 2), 4326))",
       "unsupported: Contains on a Point column: a Point column answers ST_Within(col, "
       "ST_MakeEnvelope(...)) and ST_DWithin(col, ST_MakePoint(lon, lat)::geography, metres)"},
      {"ST_DWithin(loc, ST_GeomFromText('LINESTRING(0 0, 1 1)')::geography, 5)",
       "unsupported: ST_DWithin on a Point column takes a point: write ST_DWithin(col, "
       "ST_MakePoint(lon, lat)::geography, metres)"},
      {"ST_Within(loc, ST_SetSRID(ST_MakePoint(1, 2), 4326))",
       "unsupported: a rectangle over a Point column is ST_Within(col, ST_MakeEnvelope(...)): "
       "the rectangle is a lon/lat envelope and has no other shape"},
      {"ST_Within(loc, ST_MakeEnvelope(0, 2, 1, 1, 4326))",
       "engine: ST_MakeEnvelope: south latitude exceeds north latitude"},
      {"ST_DWithin(bare, ST_MakePoint(1, 2)::geography, 5)", kNoPointIndex},
      // Columns of other kinds.
      {"ST_Within(name, ST_MakeEnvelope(0, 0, 1, 1, 4326))",
       "unsupported: `name` is declared Text; a spatial predicate needs a Point or a Geo column"},
      {"name && ST_MakeEnvelope(0, 0, 1, 1, 4326)", refuse::sql("&&").display()},
      {"ST_Within(nothing, ST_MakeEnvelope(0, 0, 1, 1, 4326))",
       "engine: no column `nothing` in this collection"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;
}

TEST_F(SpatialAtomics, OverlapBoxOfAPointColumnHoldsTheEnvelope) {
  CompileContext c = context();
  // On a point column `&&` gives a box slightly larger than the envelope written, where ST_Within
  // in the table above keeps the exact bounds.
  auto predicate = bound(c, "loc && ST_MakeEnvelope(0, 0, 1, 1, 4326)");
  ASSERT_TRUE(predicate) << predicate.error().display();
  const auto* point = predicate->get_if<BoundPredicate::Point>();
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->filter.kind, engine::PointFilter::Kind::Bbox);
  // The sides are tested as ranges, not exact values: west lies below 0 but by less than 0.0001
  // degrees, and east lies as little above 1. A point on the written edge therefore stays inside.
  EXPECT_LT(point->filter.west, 0);
  EXPECT_GT(point->filter.west, -1e-4);
  EXPECT_GT(point->filter.east, 1);
  EXPECT_LT(point->filter.east, 1 + 1e-4);
  EXPECT_LT(point->filter.south, 0);
  EXPECT_GT(point->filter.north, 1);
  // All coordinates are literals, so there is nothing to fill in again at a rebind.
  EXPECT_FALSE(point->slot);
}

TEST_F(SpatialAtomics, DistancesAndCoordinatesAreChecked) {
  // The number found is appended as it was given, so an integer -1 reads "-1" and not "-1.0".
  const std::string negative =
      "parameter: ST_DWithin distance must be finite and non-negative, found ";
  // Point and geometry columns share the distance check. The literal 1e999 overflows a double and
  // is reported as inf, while a parameter that is not finite is reported by its number.
  // Coordinates are checked inside every shape, including the second vertex of a line, and an EWKT
  // text is accepted only with SRID 4326.
  const std::pair<const char*, std::string> cases[] = {
      {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, -1)", negative + "-1"},
      {"ST_DWithin(area, ST_MakePoint(1, 2)::geography, -1)", negative + "-1"},
      {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, -0.5)", negative + "-0.5"},
      {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, $2)", negative + "-5"},
      {"ST_DWithin(area, ST_MakePoint(1, 2)::geography, $2)", negative + "-5"},
      {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, 1e999)",
       "parameter: inf is not a finite number"},
      {"ST_DWithin(area, ST_MakePoint(1, 2)::geography, $3)",
       "parameter: $3 is not a finite number"},
      {"ST_DWithin(loc, ST_MakePoint($3, 2)::geography, 5)",
       "parameter: $3 is not a finite number"},
      {"ST_Within(loc, ST_MakeEnvelope($3, 0, 1, 1, 4326))",
       "parameter: $3 is not a finite number"},
      {"ST_Intersects(area, ST_MakePoint($3, 0)::geography)",
       "parameter: $3 is not a finite number"},
      {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, $1)",
       "parameter: expected a number, found \"x\""},
      {"ST_DWithin(loc, ST_MakePoint(181, 0)::geography, 5)",
       "engine: ST_MakePoint(181, 0): longitude is outside [-180, 180]"},
      {"ST_DWithin(area, ST_MakePoint(0, 91)::geography, 5)",
       "engine: ST_MakePoint(0, 91): latitude is outside [-90, 90]"},
      {"ST_Within(area, ST_MakeEnvelope(0, 0, 200, 1, 4326))",
       "engine: longitude is outside [-180, 180]"},
      {"ST_Intersects(area, ST_GeomFromText('LINESTRING(0 0, 1 95)')::geography)",
       "engine: latitude is outside [-90, 90]"},
      {"ST_Intersects(area, ST_GeomFromEWKT('SRID=3857;POINT(1 2)')::geography)",
       "unsupported: a geometry of SRID 3857: storage is WGS84 (SRID 4326); ST_Transform is Tier "
       "2"},
      {"ST_Intersects(area, ST_GeomFromEWKT('SRID=4326;POINT(1 2)')::geography)",
       "Geometry(Intersects, Point)"},
  };
  for (const auto& [where, expected] : cases)
    EXPECT_EQ(shape(where, {text_param("x"), int_param(-5), float_param(INFINITY)}), expected)
        << where;
}

TEST_F(SpatialAtomics, DWithinWithoutADistanceIsASyntaxError) {
  // Both column kinds are tried because they bind to different atomics, and each has to notice the
  // missing distance.
  for (const char* where : {"ST_DWithin(loc, ST_MakePoint(1, 2)::geography, 5)",
                            "ST_DWithin(area, ST_MakePoint(1, 2)::geography, 5)"}) {
    auto predicate = without_distance(where);
    ASSERT_FALSE(predicate) << where;
    EXPECT_EQ(predicate.error().display(), "syntax error at byte 0: ST_DWithin needs a distance")
        << where;
  }
}

TEST_F(SpatialAtomics, PointSlotsRebindCentreAndRadiusOrNothing) {
  // All three values are parameters, so the filter keeps a slot recording where its centre and its
  // radius come from.
  CompileContext c = context({int_param(1), int_param(2), int_param(300)});
  auto predicate = bound(c, "ST_DWithin(loc, ST_MakePoint($1, $2)::geography, $3)");
  ASSERT_TRUE(predicate) << predicate.error().display();
  ASSERT_TRUE(predicate->get_if<BoundPredicate::Point>()->slot);

  // New values need not have the type of the first ones: the longitude was an integer and is now a
  // float. The radius may also drop to 0, which is still a valid distance.
  c.bind.params = {float_param(-73.5), int_param(40), int_param(0)};
  ASSERT_TRUE(rebind_predicate(c, t_, *predicate));
  EXPECT_EQ(kernel::debug_string(*predicate), "Point(Radius(0.0, -73.5, 40.0))");

  // A copy taken by value, to be compared after each failed rebind.
  const BoundPredicate before = *predicate;
  // The first set fails on its centre, the second on its radius alone. The second would expose a
  // rebind that stores the new centre (1, 2) before checking the distance, since the predicate
  // still holds (-73.5, 40).
  for (std::vector<ParamValue> params :
       {std::vector<ParamValue>{int_param(200), int_param(2), int_param(5)},
        std::vector<ParamValue>{int_param(1), int_param(2), int_param(-5)}}) {
    c.bind.params = std::move(params);
    EXPECT_FALSE(rebind_predicate(c, t_, *predicate));
    EXPECT_EQ(*predicate, before);
  }
  // Repeats the first failing set to check its message, which quotes the values now bound and not
  // those of the prepare.
  c.bind.params = {int_param(200), int_param(2), int_param(5)};
  EXPECT_EQ(rebind_predicate(c, t_, *predicate).error().display(),
            "engine: ST_MakePoint(200, 2): longitude is outside [-180, 180]");

  // Only west and east are parameters. The literal south 0 and north 1 must survive the rebind,
  // giving a box from -10 to 10 and 0 to 1.
  CompileContext envelope = context({int_param(0), int_param(1)});
  auto box = bound(envelope, "ST_Within(loc, ST_MakeEnvelope($1, 0, $2, 1, 4326))");
  ASSERT_TRUE(box) << box.error().display();
  envelope.bind.params = {int_param(-10), int_param(10)};
  ASSERT_TRUE(rebind_predicate(envelope, t_, *box));
  EXPECT_EQ(kernel::debug_string(*box), "Point(Bbox(-10.0, 10.0, 0.0, 1.0))");

  CompileContext literal = context();
  auto fixed = bound(literal, "ST_DWithin(loc, ST_MakePoint(1, 2)::geography, 5)");
  ASSERT_TRUE(fixed);
  // Without parameters no slot is kept.
  EXPECT_FALSE(fixed->get_if<BoundPredicate::Point>()->slot);
}

TEST_F(SpatialAtomics, GeometrySlotsRebindArgumentAndDistance) {
  // Both the geometry text and the distance are parameters, and one slot covers the two.
  CompileContext c = context({text_param("POINT(1 2)"), int_param(100)});
  auto predicate = bound(c, "ST_DWithin(area, ST_GeomFromText($1)::geography, $2)");
  ASSERT_TRUE(predicate) << predicate.error().display();
  ASSERT_TRUE(predicate->get_if<BoundPredicate::Geometry>()->slot);
  EXPECT_EQ(kernel::debug_string(*predicate), "Geometry(DWithin, Point, 100.0)");

  // The kind of geometry may change with the value: the text is parsed again, so a filter prepared
  // with a point now holds a line.
  c.bind.params = {text_param("LINESTRING(0 0, 1 1)"), int_param(7)};
  ASSERT_TRUE(rebind_predicate(c, t_, *predicate));
  EXPECT_EQ(kernel::debug_string(*predicate), "Geometry(DWithin, LineString, 7.0)");

  const BoundPredicate before = *predicate;
  // The new point is valid and only the distance is wrong. The line and its distance of 7 must
  // both remain, so neither value may be stored before both are checked.
  c.bind.params = {text_param("POINT(3 4)"), int_param(-5)};
  auto refused = rebind_predicate(c, t_, *predicate);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "parameter: ST_DWithin distance must be finite and non-negative, found -5");
  EXPECT_EQ(*predicate, before);

  // Here the parameter is cast straight to geography and there is no distance, so the slot has
  // only an argument to refill.
  CompileContext intersects = context({text_param("POINT(1 2)")});
  auto shape_only = bound(intersects, "ST_Intersects(area, $1::geography)");
  ASSERT_TRUE(shape_only) << shape_only.error().display();
  // The range check runs again at the rebind: longitude 200 parses as a point but is refused.
  intersects.bind.params = {text_param("POINT(200 0)")};
  EXPECT_EQ(rebind_predicate(intersects, t_, *shape_only).error().display(),
            "engine: longitude is outside [-180, 180]");
}

}  // namespace spatial_atomics_test
}  // namespace zorvial::lang
