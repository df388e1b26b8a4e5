/*
 * Checks three readers that build a Geometry from parsed GeoJSON, and pins how each one refuses
 * bad input. Texts go through json() to become a JsonValue, which is what the readers take. The
 * reading tests compare the resulting geometries by value. The refusal test sends each row of a
 * table through read_all, which hands one value to the three readers and gathers their messages in
 * an Outcome. The readers differ in wording, in the order of their checks, in whether they allow
 * extra members and in whether they test the coordinate range, so the table has one expected
 * message for each.
 */
#include "core/engine/src/geometry/geojson_read.h"

#include <gtest/gtest.h>

#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace geojson_read_test {

using testing::json;

// The outcome of the three readers for one input: "" when it reads, else the message.
struct Outcome {
  // The refusal table fills these three fields by position, so changing their order would compare
  // a message with the wrong reader.
  std::string indexed;
  std::string value;
  std::string geojson;
};

// The leading backtick closes the type name: "GeoJSON type `point" followed by this text gives the
// whole message for the type `point`.
constexpr const char* kShapes =
    "`: the stored geometries are Point, LineString, Polygon and their Multi forms "
    "(docs/core/SPATIAL_FUNCTIONS.md)";

// Runs the readers independently on one parsed value, so a refusal by the first does not stop the
// other two. A field left untouched stays "", which the table uses to mean that the reader
// accepted the input.
Outcome read_all(const char* text) {
  JsonValue v = json(text);
  Outcome o;
  auto g = read_geojson(v);
  if (!g) {
    // Only an unknown type name is an unsupported construct.
    const bool unknown_type = g.error().message().starts_with("GeoJSON type `");
    // The expected kind is worked out from the message itself, so rewording that prefix also
    // changes which kind is demanded here. "GeoJSON has no `type`" does not start with it and so
    // must be InvalidInput.
    EXPECT_EQ(g.error().kind(),
              unknown_type ? Error::Kind::Unsupported : Error::Kind::InvalidInput);
    o.geojson = g.error().message();
  }
  auto a = read_indexed_geometry(v);
  if (!a) {
    EXPECT_EQ(a.error().kind(), Error::Kind::InvalidInput);
    o.indexed = a.error().message();
  }
  auto b = read_geometry_value(v);
  // This reader's error is the message string itself and has no kind to check.
  if (!b) o.value = b.error();
  return o;
}

TEST(GeoJsonRead, ReadsEveryShape) {
  auto p = read_geometry_value(json(R"({"type":"Point","coordinates":[1,2]})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Geometry{Geometry::Point{{1.0, 2.0}}}));
  // The two members may come in either order.
  auto reordered = read_indexed_geometry(json(R"({"coordinates":[1,2],"type":"Point"})"));
  ASSERT_TRUE(reordered);
  EXPECT_EQ(*reordered, *p);
  auto line = read_geometry_value(json(R"({"type":"LineString","coordinates":[[0,0],[1.5,-2]]})"));
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (Geometry{Geometry::LineString{{{0, 0}, {1.5, -2}}}}));
  // The first position is not repeated at the end. The ring is read as the three positions given,
  // with no closing one added.
  auto open_ring =
      read_geometry_value(json(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})"));
  ASSERT_TRUE(open_ring);
  EXPECT_EQ(*open_ring, (Geometry{Geometry::Polygon{{{{0, 0}, {1, 0}, {1, 1}}}}}));
  // The second polygon is an empty array. It must be kept as a polygon without rings, hence a size
  // of 2 and not 1.
  auto mpoly = read_geometry_value(
      json(R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[0,1],[0,0]]],[]]})"));
  ASSERT_TRUE(mpoly);
  EXPECT_EQ(std::get<Geometry::MultiPolygon>(mpoly->shape).polygons.size(), 2u);
  auto mline =
      read_geometry_value(json(R"({"type":"MultiLineString","coordinates":[[],[[1,1]]]})"));
  ASSERT_TRUE(mline);
  EXPECT_EQ(mline->tag(), Geometry::kMultiLineString);
  auto mpoint = read_geometry_value(json(R"({"type":"MultiPoint","coordinates":[[1,1]]})"));
  ASSERT_TRUE(mpoint);
  EXPECT_EQ(mpoint->tag(), Geometry::kMultiPoint);
}

TEST(GeoJsonRead, TheThreeReadersBuildTheSameGeometry) {
  for (
      const char* text : {
          R"({"type":"Point","coordinates":[1,2]})",
          R"({"coordinates":[-0.5,1e-3],"type":"Point"})",
          R"({"type":"LineString","coordinates":[[0,0],[18446744073709551615,-9223372036854775808]]})",
          R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})",
          R"({"type":"MultiPoint","coordinates":[]})",
          R"({"type":"MultiLineString","coordinates":[[],[[1,1],[2,2]]]})",
          R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[0,1],[0,0]]],[]]})",
      }) {
    auto indexed = read_indexed_geometry(json(text));
    ASSERT_TRUE(indexed) << text;
    auto geojson = read_geojson(json(text));
    // GoogleTest evaluates the streamed operands only when the assertion fails, so error() is not
    // called on a result that holds a geometry.
    ASSERT_TRUE(geojson) << text << ": " << geojson.error().message();
    EXPECT_EQ(*geojson, *indexed) << text;
  }
  // Integers become the nearest f64.
  auto far = read_geojson(
      json(R"({"type":"Point","coordinates":[18446744073709551615,-9223372036854775808]})"));
  ASSERT_TRUE(far);
  // 18446744073709551615 is 2^64 - 1, which needs 64 significant bits where an f64 has 53, so it
  // rounds up to 2^64. The other number is -2^63, a power of two, and stays exact.
  EXPECT_EQ(*far, (Geometry{Geometry::Point{{18446744073709551616.0, -9223372036854775808.0}}}));
  // Members other than the two are ignored by this reader alone.
  auto extended = read_geojson(json(R"({"type":"Point","coordinates":[1,2],"bbox":[1,2,1,2]})"));
  ASSERT_TRUE(extended);
  EXPECT_EQ(*extended, (Geometry{Geometry::Point{{1.0, 2.0}}}));
}

TEST(GeoJsonRead, RefusalsOfEachReader) {
  struct Case {
    const char* text;
    Outcome expected;
  };
  // Expected messages stand in the order indexed, value, geojson. Several rows have more than one
  // fault, and the message shows which check came first. With only `type` present, the indexed
  // reader already complains of extensions, while read_geometry_value reports the coordinates.
  // Only read_geometry_value tests the range: longitude 181 or latitude -90.5 gives "coordinate
  // range", and the other two readers accept both.
  const Case cases[] = {
      {"\"POINT(1 2)\"",
       {"indexed geometry must be a GeoJSON object", "geometry coordinates",
        "GeoJSON has no `type`"}},
      {R"({"type":"Point"})",
       {"indexed geometry extensions are unsupported", "geometry coordinates",
        "GeoJSON has no `coordinates`"}},
      {R"({"type":"Point","coordinates":[1,2],"bbox":[]})",
       {"indexed geometry extensions are unsupported", "geometry extensions unsupported by P0",
        ""}},
      {R"({"kind":"Point","coordinates":[1,2]})",
       {"indexed geometry requires a type", "geometry type", "GeoJSON has no `type`"}},
      {R"({"type":7,"coordinates":[1,2]})",
       {"indexed geometry requires a type", "geometry type", "GeoJSON has no `type`"}},
      {R"({"type":"Point","coords":[1,2]})",
       {"indexed geometry requires coordinates", "geometry coordinates",
        "GeoJSON has no `coordinates`"}},
      {R"({"type":"point","coordinates":[1,2]})",
       {"unsupported indexed geometry type", "unsupported geometry",
        std::string("GeoJSON type `point") + kShapes}},
      {R"({"type":"GeometryCollection","coordinates":[]})",
       {"unsupported indexed geometry type", "unsupported geometry",
        std::string("GeoJSON type `GeometryCollection") + kShapes}},
      {R"({"type":"Point","coordinates":[1,2,3]})",
       {"indexed geometry coordinates: invalid length 3, expected fewer elements in array",
        "invalid length 3, expected fewer elements in array",
        "GeoJSON coordinates: invalid length 3, expected fewer elements in array"}},
      {R"({"type":"Point","coordinates":[1]})",
       {"indexed geometry coordinates: invalid length 1, expected an array of length 2",
        "invalid length 1, expected an array of length 2",
        "GeoJSON coordinates: invalid length 1, expected an array of length 2"}},
      {R"({"type":"Point","coordinates":["1",2]})",
       {"indexed geometry coordinates: invalid type: string \"1\", expected f64",
        "invalid type: string \"1\", expected f64",
        "GeoJSON coordinates: invalid type: string \"1\", expected f64"}},
      {R"({"type":"LineString","coordinates":[1,2]})",
       {"indexed geometry coordinates: invalid type: integer `1`, expected an array of length 2",
        "invalid type: integer `1`, expected an array of length 2",
        "GeoJSON coordinates: invalid type: integer `1`, expected an array of length 2"}},
      {R"({"type":"Polygon","coordinates":null})",
       {"indexed geometry coordinates: invalid type: null, expected a sequence",
        "invalid type: null, expected a sequence",
        "GeoJSON coordinates: invalid type: null, expected a sequence"}},
      {R"({"type":"Point","coordinates":[181,0]})", {"", "coordinate range", ""}},
      {R"({"type":"LineString","coordinates":[[0,0],[1,-90.5]]})", {"", "coordinate range", ""}},
      {R"({"type":"LineString","coordinates":[]})", {"", "", ""}},
      // Each reader's own order: read_geojson tests the type's presence before the
      // coordinates, and the name after both.
      {R"({"coordinates":[1,2]})",
       {"indexed geometry extensions are unsupported", "geometry extensions unsupported by P0",
        "GeoJSON has no `type`"}},
      {R"({"type":"Foo","coords":[1,2]})",
       {"indexed geometry requires coordinates", "geometry coordinates",
        "GeoJSON has no `coordinates`"}},
      {R"({"type":"Foo","coordinates":[1,2],"extra":1})",
       {"indexed geometry extensions are unsupported", "geometry extensions unsupported by P0",
        std::string("GeoJSON type `Foo") + kShapes}},
      {R"({"type":"MultiPoint","coordinates":[[1,2],{"x":1}]})",
       {"indexed geometry coordinates: invalid type: map, expected an array of length 2",
        "invalid type: map, expected an array of length 2",
        "GeoJSON coordinates: invalid type: map, expected an array of length 2"}},
  };
  for (const Case& c : cases) {
    Outcome o = read_all(c.text);
    // These are EXPECT checks, so one wrong message does not hide the others of its row or the
    // rows after it.
    EXPECT_EQ(o.indexed, c.expected.indexed) << c.text;
    EXPECT_EQ(o.value, c.expected.value) << c.text;
    EXPECT_EQ(o.geojson, c.expected.geojson) << c.text;
  }
}

}  // namespace geojson_read_test
}  // namespace zorvial::engine
