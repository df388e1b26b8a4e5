// The geometry accessors: the argument readers and their refusals, the binary forms read back by
// the engine's WKB reader in both byte orders, GeoJSON read back by the GeoJSON reader, the exact
// texts of a point, and the Point-only accessors.
#include "lang/src/functions/geometry_accessors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/tests/support/json_fixture.h"
#include "lang/src/base/geometry_text.h"

namespace zorvial::lang {
namespace geometry_accessors_test {

using engine::Geometry;

// The defaults let a test name only the setting it varies; digits limits the decimals of GeoJSON
// coordinates.
GeoFunc accessor(GeoFunc::Kind kind, ByteOrder order = ByteOrder::Little, uint8_t digits = 9) {
  return GeoFunc{kind, order, digits};
}

// Folds success and refusal into one string, so a single EXPECT_EQ can check either and a surprise
// refusal shows its message.
std::string shown(const QlResult<RowValue>& result) {
  return result ? result->describe() : result.error().display();
}

// The accessor over the geometry the argument value holds, as a row expression evaluates it.
std::string over(GeoFunc func, const RowValue& argument) {
  // The reader is given the function as well as the value, because its refusals name the function.
  // A refusal is returned here and the evaluation never runs.
  auto geometry = row_geometry_arg(argument, func);
  if (!geometry) return geometry.error().display();
  return shown(eval_geo_func(func, *geometry));
}

// A bad literal is recorded as a failure and the caller goes on with an empty geometry, since
// ASSERT cannot be used in a function that returns a value.
Geometry geometry_of(const char* wkt) {
  auto read = engine::parse_geometry_literal(wkt);
  EXPECT_TRUE(read) << wkt << ": " << read.error().display();
  return read ? *read : Geometry{};
}

// One geometry of each of the six kinds, with coordinates every writer prints exactly.
const char* const kEachKind[] = {
    "POINT(1.5 2)",
    "LINESTRING(0 0,1 1,2 0.5)",
    "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))",
    "MULTIPOINT((1 2),(-3.25 4))",
    "MULTILINESTRING((0 0,1 1),(2 2,3 3,4 2))",
    "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((5 5,6 5,6 6,5 5)))",
};

TEST(GeometryAccessors, APointInEveryForm) {
  const RowValue point = RowValue::text("POINT(1.5 2)");
  using K = GeoFunc::Kind;
  // describe() escapes the backslash of the \x prefix, and the C++ literal escapes it again. After
  // the prefix come 01 for little endian, 01000000 for the type Point, then 1.5 and 2 as doubles
  // with their lowest byte first.
  EXPECT_EQ(over(accessor(K::AsBinary), point),
            "Text(\"\\\\x0101000000000000000000f83f0000000000000040\")");
  EXPECT_EQ(over(accessor(K::AsBinary, ByteOrder::Big), point),
            "Text(\"\\\\x00000000013ff80000000000004000000000000000\")");
  // EWKB sets a flag in the type word, seen as the 20 in 01000020, and puts the SRID before the
  // coordinates: e6100000 is 0x10e6, or 4326.
  EXPECT_EQ(over(accessor(K::AsEwkb), point),
            "Text(\"\\\\x0101000020e6100000000000000000f83f0000000000000040\")");
  EXPECT_EQ(over(accessor(K::AsText), point), "Text(\"POINT(1.5 2)\")");
  EXPECT_EQ(over(accessor(K::AsEwkt), point), "Text(\"SRID=4326;POINT(1.5 2)\")");
  EXPECT_EQ(over(accessor(K::AsGeoJson), point),
            R"(Text("{\"type\":\"Point\",\"coordinates\":[1.5,2]}"))");
  // With no decimals allowed, 1.5 is rounded to 2 instead of being cut to 1.
  EXPECT_EQ(over(accessor(K::AsGeoJson, ByteOrder::Little, 0), point),
            R"(Text("{\"type\":\"Point\",\"coordinates\":[2,2]}"))");
  EXPECT_EQ(over(accessor(K::X), point), "Float(1.5)");
  EXPECT_EQ(over(accessor(K::Y), point), "Float(2.0)");  // a Float even when whole
  EXPECT_EQ(over(accessor(K::Srid), point), "Int(4326)");
  EXPECT_EQ(over(accessor(K::Srid), RowValue::text("SRID=4326;LINESTRING(0 0,1 1)")), "Int(4326)");
  // A GeoJSON member holds its geometry as JSON.
  const RowValue json =
      RowValue::json(engine::testing::json(R"({"type":"Point","coordinates":[-73.5,40.25]})"));
  EXPECT_EQ(over(accessor(K::AsText), json), "Text(\"POINT(-73.5 40.25)\")");
  EXPECT_EQ(over(accessor(K::Y), json), "Float(40.25)");
}

TEST(GeometryAccessors, BinaryFormsReadBackInBothByteOrders) {
  for (const char* wkt : kEachKind) {
    const Geometry geometry = geometry_of(wkt);
    // Indexed first by byte order, with big as 1, then by form, with EWKB as 1.
    std::string texts[2][2];
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      for (bool ewkb : {false, true}) {
        auto written = eval_geo_func(
            accessor(ewkb ? GeoFunc::Kind::AsEwkb : GeoFunc::Kind::AsBinary, order), geometry);
        ASSERT_TRUE(written) << wkt;
        const std::string& hex = written->as_text();
        ASSERT_TRUE(hex.starts_with("\\x")) << hex;
        // Two characters of prefix, then two hex digits a byte, with four more bytes for the SRID
        // in EWKB. A point takes 1 + 4 + 16 = 21 bytes, so its text has 44 characters, or 52 as
        // EWKB.
        EXPECT_EQ(hex.size(), 2 + 2 * (wkb_len(geometry) + (ewkb ? 4 : 0))) << wkt;
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef", 2), std::string::npos) << hex;
        // The byte-order byte leads: 01 little, 00 big.
        EXPECT_EQ(hex.substr(2, 2), order == ByteOrder::Little ? "01" : "00") << hex;
        // The same reader takes both forms with the prefix still on, and must give back an equal
        // geometry.
        auto read = engine::parse_wkb_hex(hex);
        ASSERT_TRUE(read) << hex << ": " << read.error().display();
        EXPECT_EQ(*read, geometry) << wkt;
        texts[order == ByteOrder::Big][ewkb] = hex;
      }
    }
    // Reading back would also succeed if the order argument were ignored, so the two plain forms
    // must differ as well.
    EXPECT_NE(texts[0][0], texts[1][0]) << wkt;
  }
}

TEST(GeometryAccessors, GeoJsonNestsByKindWithoutWhiteSpaceAndReadsBack) {
  for (const char* wkt : kEachKind) {
    const Geometry geometry = geometry_of(wkt);
    auto text = eval_geo_func(accessor(GeoFunc::Kind::AsGeoJson), geometry);
    ASSERT_TRUE(text) << wkt;
    // Searching the whole text for white space works because the type names and numbers written
    // here contain none.
    EXPECT_EQ(text->as_text().find_first_of(" \n\t"), std::string::npos) << text->as_text();
    auto json = engine::parse_json_text(text->as_text());
    ASSERT_TRUE(json) << text->as_text();
    auto read = engine::read_geojson(*json);
    ASSERT_TRUE(read) << text->as_text();
    EXPECT_EQ(*read, geometry) << wkt;
    auto wkt_text = eval_geo_func(accessor(GeoFunc::Kind::AsText), geometry);
    ASSERT_TRUE(wkt_text);
    // The text can be compared with the input itself because the literals in kEachKind are already
    // spelled the way the writer prints them.
    EXPECT_EQ(wkt_text->as_text(), wkt);
  }
  const RowValue square = RowValue::text("MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)))");
  EXPECT_EQ(
      over(accessor(GeoFunc::Kind::AsGeoJson), square),
      R"(Text("{\"type\":\"MultiPolygon\",\"coordinates\":[[[[0,0],[1,0],[1,1],[0,1],[0,0]]]]}"))");
  // A line is never closed.
  EXPECT_EQ(over(accessor(GeoFunc::Kind::AsGeoJson), RowValue::text("LINESTRING(0 0,1 1)")),
            R"(Text("{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1]]}"))");
  // At one decimal, 1.25 is a tie and rounds away from zero to 1.3, while -0.04 becomes 0 without
  // a minus sign.
  EXPECT_EQ(over(accessor(GeoFunc::Kind::AsGeoJson, ByteOrder::Little, 1),
                 RowValue::text("POINT(1.25 -0.04)")),
            R"(Text("{\"type\":\"Point\",\"coordinates\":[1.3,0]}"))");
}

TEST(GeometryAccessors, RefusalsNameTheFunction) {
  using K = GeoFunc::Kind;
  const RowValue line = RowValue::text("LINESTRING(0 0,1 1)");
  // The line is a readable geometry; what st_x refuses is its kind.
  EXPECT_EQ(over(accessor(K::X), line), "parameter: st_x() takes a Point, as it does in PostGIS");
  EXPECT_EQ(over(accessor(K::Y), line), "parameter: st_y() takes a Point, as it does in PostGIS");
  EXPECT_EQ(over(accessor(K::AsText), RowValue::boolean(true)),
            "parameter: st_astext() takes a geometry and the row holds Bool(true)");
  // An integer is refused as an argument even when its value equals the SRID the function would
  // return.
  EXPECT_EQ(over(accessor(K::Srid), RowValue::integer(4326)),
            "parameter: st_srid() takes a geometry and the row holds Int(4326)");
  EXPECT_EQ(over(accessor(K::AsEwkb), RowValue::real(1.0)),
            "parameter: st_asewkb() takes a geometry and the row holds Float(1.0)");
  // The readers' refusals pass through with their own texts and kinds.
  for (const char* text : {"POINT(1)", "SRID=3857;POINT(1 2)", "{\"type\":\"Circle\"}", "\\x01"}) {
    auto reader = engine::parse_geometry_literal(text);
    ASSERT_FALSE(reader) << text;
    // The expected text is built from the engine reader's own error, its kind giving the prefix,
    // so this checks that the refusal passes through unchanged without fixing its wording here.
    const std::string expected =
        (reader.error().kind() == engine::Error::Kind::Unsupported ? "unsupported: "
                                                                   : "parameter: ") +
        reader.error().message();
    EXPECT_EQ(over(accessor(K::AsText), RowValue::text(text)), expected) << text;
  }
  // Calls the argument reader directly to show that it makes this refusal itself, for a JSON
  // object with coordinates but no type, before any accessor is evaluated.
  auto no_type = row_geometry_arg(RowValue::json(engine::testing::json(R"({"coordinates":[]})")),
                                  accessor(K::X));
  ASSERT_FALSE(no_type);
  EXPECT_EQ(no_type.error().display(), "parameter: GeoJSON has no `type`");
}

}  // namespace geometry_accessors_test
}  // namespace zorvial::lang
