/*
 * Feeds GeoJSON values to read_indexed_geometry and read_geometry_value and checks the geometry or
 * the refusal that comes back. Accepted shapes are compared in full, or by tag or part count. For
 * refusals, read_both runs both readers on one text and a table holds the two messages side by
 * side, because the readers word the same fault differently and do not refuse the same inputs.
 */
#include "engine/lib/geojson_read.h"

#include <gtest/gtest.h>

#include "json_fixture.h"

namespace zorvial::engine {
namespace {

using testing::json;

// The outcome of both readers for one input: "" when it reads, else the message.
struct Outcome {
  std::string indexed;
  std::string value;
};

// Parses the text once and hands the same value to both readers. A refusal by the indexed reader
// must be InvalidInput whatever its message, so the kind is checked here and the table compares
// messages only.
Outcome read_both(const char* text) {
  JsonValue v = json(text);
  Outcome o;
  auto a = read_indexed_geometry(v);
  if (!a) {
    EXPECT_EQ(a.error().kind(), Error::Kind::InvalidInput);
    o.indexed = a.error().message();
  }
  auto b = read_geometry_value(v);
  if (!b) o.value = b.error();
  return o;
}

TEST(GeoJsonRead, ReadsEveryShape) {
  auto p = read_geometry_value(json(R"({"type":"Point","coordinates":[1,2]})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Geometry{Geometry::Point{{1.0, 2.0}}}));
  // Member order makes no difference: coordinates before type gives the same Point, and the two
  // readers agree on it.
  auto reordered = read_indexed_geometry(json(R"({"coordinates":[1,2],"type":"Point"})"));
  ASSERT_TRUE(reordered);
  EXPECT_EQ(*reordered, *p);
  auto line = read_geometry_value(json(R"({"type":"LineString","coordinates":[[0,0],[1.5,-2]]})"));
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (Geometry{Geometry::LineString{{{0, 0}, {1.5, -2}}}}));
  // The last of the three positions differs from the first. The ring is kept as it stands, with no
  // closing position added.
  auto open_ring =
      read_geometry_value(json(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})"));
  ASSERT_TRUE(open_ring);
  EXPECT_EQ(*open_ring, (Geometry{Geometry::Polygon{{{{0, 0}, {1, 0}, {1, 1}}}}}));
  // The second polygon has no rings at all and is still kept, so the count is 2.
  auto mpoly = read_geometry_value(
      json(R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[0,1],[0,0]]],[]]})"));
  ASSERT_TRUE(mpoly);
  EXPECT_EQ(std::get<Geometry::MultiPolygon>(mpoly->shape).polygons.size(), 2u);
  // Neither an empty member line nor a line of a single position is refused at reading.
  auto mline =
      read_geometry_value(json(R"({"type":"MultiLineString","coordinates":[[],[[1,1]]]})"));
  ASSERT_TRUE(mline);
  EXPECT_EQ(mline->tag(), Geometry::kMultiLineString);
  auto mpoint = read_geometry_value(json(R"({"type":"MultiPoint","coordinates":[[1,1]]})"));
  ASSERT_TRUE(mpoint);
  EXPECT_EQ(mpoint->tag(), Geometry::kMultiPoint);
}

TEST(GeoJsonRead, RefusalsOfEachReader) {
  struct Case {
    const char* text;
    Outcome expected;
  };
  // An object with only a type counts as an extension for the indexed reader but as missing
  // coordinates for the value reader. Longitude 181 and latitude -90.5 pass the indexed reader and
  // fail the other's range check. A line with no positions reads in both, hence two empty strings.
  const Case cases[] = {
      {"\"POINT(1 2)\"", {"indexed geometry must be a GeoJSON object", "geometry coordinates"}},
      {R"({"type":"Point"})",
       {"indexed geometry extensions are unsupported", "geometry coordinates"}},
      {R"({"type":"Point","coordinates":[1,2],"bbox":[]})",
       {"indexed geometry extensions are unsupported", "geometry extensions unsupported by P0"}},
      {R"({"kind":"Point","coordinates":[1,2]})",
       {"indexed geometry requires a type", "geometry type"}},
      {R"({"type":7,"coordinates":[1,2]})", {"indexed geometry requires a type", "geometry type"}},
      {R"({"type":"Point","coords":[1,2]})",
       {"indexed geometry requires coordinates", "geometry coordinates"}},
      {R"({"type":"point","coordinates":[1,2]})",
       {"unsupported indexed geometry type", "unsupported geometry"}},
      {R"({"type":"GeometryCollection","coordinates":[]})",
       {"unsupported indexed geometry type", "unsupported geometry"}},
      {R"({"type":"Point","coordinates":[1,2,3]})",
       {"indexed geometry coordinates: invalid length 3, expected fewer elements in array",
        "invalid length 3, expected fewer elements in array"}},
      {R"({"type":"Point","coordinates":[1]})",
       {"indexed geometry coordinates: invalid length 1, expected an array of length 2",
        "invalid length 1, expected an array of length 2"}},
      {R"({"type":"Point","coordinates":["1",2]})",
       {"indexed geometry coordinates: invalid type: string \"1\", expected f64",
        "invalid type: string \"1\", expected f64"}},
      {R"({"type":"LineString","coordinates":[1,2]})",
       {"indexed geometry coordinates: invalid type: integer `1`, expected an array of length 2",
        "invalid type: integer `1`, expected an array of length 2"}},
      {R"({"type":"Polygon","coordinates":null})",
       {"indexed geometry coordinates: invalid type: null, expected a sequence",
        "invalid type: null, expected a sequence"}},
      {R"({"type":"Point","coordinates":[181,0]})", {"", "coordinate range"}},
      {R"({"type":"LineString","coordinates":[[0,0],[1,-90.5]]})", {"", "coordinate range"}},
      {R"({"type":"LineString","coordinates":[]})", {"", ""}},
  };
  for (const Case& c : cases) {
    Outcome o = read_both(c.text);
    EXPECT_EQ(o.indexed, c.expected.indexed) << c.text;
    EXPECT_EQ(o.value, c.expected.value) << c.text;
  }
}

}  // namespace
}  // namespace zorvial::engine
