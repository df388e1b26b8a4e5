/*
 * Checks the WKT parser through its single entry point, in three groups: texts that must give a
 * geometry, texts that must be refused with an exact message and byte position, and well-formed
 * texts whose SRID is not supported. The first two are tables run by a loop. The refusal helper
 * also pins the error kind, so malformed input and an unsupported SRID can't be mistaken for each
 * other.
 */
#include "core/engine/src/geometry/wkt_read.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvial::engine {
namespace wkt_read_test {

Geometry point(double x, double y) { return Geometry{Geometry::Point{{x, y}}}; }

// Returns "" when the text parses, which matches no row of the refusal table. Because the kind
// must be InvalidInput, a test of an Unsupported error has to call parse_wkt itself.
std::string refusal(std::string_view text) {
  auto g = parse_wkt(text);
  if (g) return "";
  EXPECT_EQ(g.error().kind(), Error::Kind::InvalidInput) << text;
  return g.error().message();
}

TEST(WktRead, ReadsEveryShapeWithFreeSpaceAndAnyCase) {
  struct Case {
    const char* text;
    Geometry expected;
  };
  // Shared by three rows, since points may be written bare, in parentheses or in a mixture of
  // both, and all three spellings must give the same geometry.
  const Geometry multipoint{Geometry::MultiPoint{{{1, 2}, {3, 4}}}};
  const Case cases[] = {
      {"point(1 2)", point(1, 2)},
      {"\n Point(  1   2 )\r\n\t", point(1, 2)},
      {"POINT(-1.5e1 +.5)", point(-15, 0.5)},
      {"POINT(5. -0)", point(5, -0.0)},
      {"SRID=4326;POINT(1 2)", point(1, 2)},
      {"srid=4326; POINT(1 2)", point(1, 2)},
      {"SRID= +4326 ;POINT(1 2)", point(1, 2)},
      {"LINESTRING(0 0,1 1 , 2 2)", Geometry{Geometry::LineString{{{0, 0}, {1, 1}, {2, 2}}}}},
      {"MULTIPOINT(1 2, 3 4)", multipoint},
      {"MULTIPOINT((1 2), (3 4))", multipoint},
      {"MULTIPOINT((1 2), 3 4)", multipoint},
      {"POLYGON((0 0, 1 0, 1 1, 0 0))",
       Geometry{Geometry::Polygon{{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}}}},
      {"MULTILINESTRING((0 0, 1 1), (2 2, 3 3))",
       Geometry{Geometry::MultiLineString{{{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}}}}},
      {"MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5), (0 0, 1 0, 1 1, 0 0)))",
       Geometry{Geometry::MultiPolygon{
           {{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
            {{{5, 5}, {6, 5}, {6, 6}, {5, 5}}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}}}}}},
      // Too small for f64: zero of its sign; longitude and latitude ranges are not tested.
      {"POINT(1e-999 -1e-400)", point(0, -0.0)},
      {"POINT(1e300 -400)", point(1e300, -400)},
  };
  for (const Case& c : cases) {
    auto g = parse_wkt(c.text);
    // ASSERT, not EXPECT: the next line dereferences g, which holds no geometry after a refusal.
    ASSERT_TRUE(g) << c.text << ": " << g.error().message();
    EXPECT_EQ(*g, c.expected) << c.text;
  }
  // 0.0 == -0.0 is true, so the equality check in the loop can't tell whether the sign survived.
  // The sign bit is therefore tested separately on y, which comes from -1e-400.
  auto negative_zero = parse_wkt("POINT(1e-999 -1e-400)");
  EXPECT_TRUE(std::signbit(std::get<Geometry::Point>(negative_zero->shape).position.y));
}

TEST(WktRead, RefusesWithTheBytePositionWhereReadingStopped) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The position depends on what went wrong. A word or number that was read and then rejected is
  // reported at its end: `1-2` starts at byte 6 and gives 9. A missing or unwanted item is
  // reported where it would start, after any space: in `POINT (1 2 3)` the 3 is at byte 11. Faults
  // in a line or ring are found after its closing parenthesis, so the open ring gives 28. SRID
  // prefix errors carry no position and quote the text between `=` and `;` with its spaces.
  const Case cases[] = {
      {"SRID=abc;POINT(1 2)", "WKT: `abc` is not an SRID"},
      {"SRID= 1 2;POINT(1 2)", "WKT: ` 1 2` is not an SRID"},
      {"SRID=99999999999;POINT(1 2)", "WKT: `99999999999` is not an SRID"},
      {"SRID=+-4326;POINT(1 2)", "WKT: `+-4326` is not an SRID"},
      {"SRID=4326 POINT(1 2)", "WKT: EWKT `SRID=n` must be followed by `;`"},
      {"POINT Z (1 2 3)",
       "WKT: WKT at byte 7: a Z or M coordinate: shapes here are two-dimensional (lon, lat)"},
      {"point zm(1 2)",
       "WKT: WKT at byte 8: a Z or M coordinate: shapes here are two-dimensional (lon, lat)"},
      {"POINT (1 2 3)",
       "WKT: WKT at byte 11: a third coordinate: shapes here are two-dimensional (lon, lat)"},
      {"POINTZ(1 2)", "WKT: WKT at byte 6: `POINTZ` is not a geometry type"},
      {"POINT EMPTY", "WKT: WKT at byte 11: an EMPTY geometry has no form here"},
      {"FOO EMPTY", "WKT: WKT at byte 9: an EMPTY geometry has no form here"},
      {"POINT foo(1 2)", "WKT: WKT at byte 9: unexpected `FOO`"},
      {"GEOMETRYCOLLECTION(POINT(1 2))",
       "WKT: WKT at byte 18: GEOMETRYCOLLECTION: the six shapes here are Point, LineString, "
       "Polygon and their Multi forms"},
      {"LINESTRING(1 2)", "WKT: WKT at byte 15: a line needs at least two points"},
      {"MULTILINESTRING((0 0, 1 1), (2 2))",
       "WKT: WKT at byte 33: a line needs at least two points"},
      {"POLYGON((0 0, 1 0, 1 1, 0 1))",
       "WKT: WKT at byte 28: a polygon ring does not end where it starts"},
      {"POLYGON((0 0, 1 1, 0 0))",
       "WKT: WKT at byte 23: a polygon ring needs at least four points"},
      {"POINT(1 2) x", "WKT: WKT at byte 11: text follows the geometry"},
      {"POINT(nan 1)", "WKT: WKT at byte 6: expected a number"},
      {"POINT(inf 1)", "WKT: WKT at byte 6: expected a number"},
      {"POINT(1e999 1)", "WKT: WKT at byte 11: a coordinate is not finite"},
      {"POINT(1 -0.1e99999999999999999999)", "WKT: WKT at byte 33: a coordinate is not finite"},
      {"POINT(1-2 3)", "WKT: WKT at byte 9: `1-2` is not a number"},
      {"POINT(+-1 3)", "WKT: WKT at byte 9: `+-1` is not a number"},
      {"POINT(1e 3)", "WKT: WKT at byte 8: `1e` is not a number"},
      {"POINT(1 2", "WKT: WKT at byte 9: expected `)`"},
      {"POINT 1 2)", "WKT: WKT at byte 6: expected `(`"},
      {"POINT(1 )", "WKT: WKT at byte 8: expected a number"},
      {"LINESTRING(0 0 1 1)",
       "WKT: WKT at byte 15: a third coordinate: shapes here are two-dimensional (lon, lat)"},
      {"(1 2)", "WKT: WKT at byte 0: expected a geometry type"},
      {"", "WKT: WKT at byte 0: expected a geometry type"},
      // Positions count from the first byte after the EWKT prefix.
      {"SRID=4326;POINT(1 2) x", "WKT: WKT at byte 11: text follows the geometry"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

// The error kind separates the two outcomes: Unsupported for a readable geometry in another
// reference system, InvalidInput for text that can't be read.
TEST(WktRead, AnSridOtherThanWgs84IsUnsupportedOnceTheGeometryReads) {
  auto foreign = parse_wkt("SRID=3857;POINT(1 2)");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(foreign.error().message(),
            "a geometry of SRID 3857: storage is WGS84 (SRID 4326); ST_Transform is Tier 2");
  // A negative number is still a readable SRID, so it gets this message and not "is not an SRID".
  EXPECT_EQ(parse_wkt("SRID=-1;POINT(1 2)").error().message(),
            "a geometry of SRID -1: storage is WGS84 (SRID 4326); ST_Transform is Tier 2");
  // Both faults are present, and the syntax error must win: the geometry is read to its end before
  // the SRID is judged. Byte 10 is the 3, counted from the P of POINT.
  EXPECT_EQ(refusal("SRID=3857;POINT(1 2 3)"),
            "WKT: WKT at byte 10: a third coordinate: shapes here are two-dimensional (lon, lat)");
}

}  // namespace wkt_read_test
}  // namespace zorvial::engine
