/*
 * Checks how a geometry literal is read when its form must be told from the text alone.
 * parse_geometry_literal trims white space and then hands the text to the GeoJSON, hexadecimal WKB
 * or WKT reader, and the prefix of an error message shows which one was chosen. parse_wkb_hex is
 * also tested directly, for what it demands of the bytes. The valid inputs all describe the point
 * (1, 2), with their WKB made by write_wkb, so one comparison serves every form.
 */
#include "core/engine/src/geometry/geometry_literal.h"

#include <gtest/gtest.h>

#include "core/engine/src/geometry/wkb.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace geometry_literal_test {

Geometry point(double x, double y) { return Geometry{Geometry::Point{{x, y}}}; }

std::string wkb_hex(const Geometry& g, bool big_endian, bool with_srid) {
  std::vector<uint8_t> bytes;
  write_wkb(bytes, big_endian, g, with_srid);
  return testing::hex_digits(bytes);
}

TEST(GeometryLiteral, ChoosesTheReaderByTheFormOfTheText) {
  const std::string le = wkb_hex(point(1, 2), false, false);
  const std::string ewkb = wkb_hex(point(1, 2), true, true);
  for (std::string text : {std::string("POINT(1 2)"), std::string("  SRID=4326;point(1 2)\n"),
                           std::string(R"( {"type":"Point","coordinates":[1,2],"bbox":[]} )"), le,
                           "\\x" + le, " \\x" + ewkb + "\t", ewkb}) {
    auto g = parse_geometry_literal(text);
    ASSERT_TRUE(g) << text << ": " << g.error().message();
    EXPECT_EQ(*g, point(1, 2)) << text;
  }
  struct Case {
    std::string text;
    Error::Kind kind;
    std::string message;
  };
  // The messages are matched as prefixes, because the JSON parser adds its own detail after
  // "invalid JSON text: ". A lone \x counts as hex text of zero bytes, so it fails as truncated
  // WKB and not as WKT.
  const Case cases[] = {
      {"", Error::Kind::InvalidInput, "WKT: WKT at byte 0: expected a geometry type"},
      {" \t ", Error::Kind::InvalidInput, "WKT: WKT at byte 0: expected a geometry type"},
      {"{\"type\":", Error::Kind::InvalidInput, "GeoJSON: invalid JSON text: "},
      {R"({"type":"Circle","coordinates":[]})", Error::Kind::Unsupported,
       "GeoJSON type `Circle`: the stored geometries are Point, LineString, Polygon and their "
       "Multi forms (docs/core/SPATIAL_FUNCTIONS.md)"},
      // Only hex digits: WKB, whatever it reads as; anything else is WKT.
      {"abc", Error::Kind::InvalidInput, "WKB: hex text has an odd number of digits"},
      {"\\x", Error::Kind::InvalidInput, "WKB: the WKB ends inside a geometry"},
      {"0101", Error::Kind::InvalidInput, "WKB: the WKB ends inside a geometry"},
      {"\\x0g", Error::Kind::InvalidInput, "WKT: WKT at byte 0: expected a geometry type"},
      {"\\\\x01", Error::Kind::InvalidInput, "WKT: WKT at byte 0: expected a geometry type"},
  };
  for (const Case& c : cases) {
    auto g = parse_geometry_literal(c.text);
    ASSERT_FALSE(g) << c.text;
    EXPECT_EQ(g.error().kind(), c.kind) << c.text;
    EXPECT_TRUE(g.error().message().starts_with(c.message))
        << c.text << ": " << g.error().message();
  }
}

TEST(GeometryLiteral, HexWkbHoldsExactlyOneWgs84Geometry) {
  const std::string le = wkb_hex(point(1, 2), false, false);
  auto ok = parse_wkb_hex(" \\x" + le + " ");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, point(1, 2));
  struct Case {
    std::string text;
    Error::Kind kind;
    std::string message;
  };
  std::vector<uint8_t> mercator;
  // Little-endian EWKB holds the byte order in byte 0, the type in bytes 1 to 4 and the SRID in
  // bytes 5 to 8, lowest byte first. Bytes 5 and 6 therefore start as E6 10. Written big-endian,
  // or without the SRID, the patch would hit other data.
  write_wkb(mercator, false, point(1, 2), true);
  mercator[5] = 0x11;  // SRID 4326 (0x10E6) becomes 4369 (0x1111)
  mercator[6] = 0x11;
  // Called directly, this reader has no WKT to fall back on, so a `g` is reported as a bad digit.
  const Case cases[] = {
      {le + "0", Error::Kind::InvalidInput, "WKB: hex text has an odd number of digits"},
      {le + "00ff", Error::Kind::InvalidInput, "WKB: 2 bytes follow the geometry"},
      {"0g" + le, Error::Kind::InvalidInput, "WKB: `g` is not a hex digit"},
      {"020100000000", Error::Kind::InvalidInput,
       "WKB: byte-order byte 2 is neither 0 (XDR) nor 1 (NDR)"},
      {testing::hex_digits(mercator), Error::Kind::Unsupported,
       "a geometry of SRID 4369: storage is WGS84 (SRID 4326); ST_Transform is Tier 2"},
      // Trailing bytes are refused before the SRID is judged.
      {testing::hex_digits(mercator) + "00", Error::Kind::InvalidInput,
       "WKB: 1 bytes follow the geometry"},
  };
  for (const Case& c : cases) {
    auto g = parse_wkb_hex(c.text);
    ASSERT_FALSE(g) << c.text;
    EXPECT_EQ(g.error().kind(), c.kind) << c.text;
    // Here the whole message must match, including the numbers it reports.
    EXPECT_EQ(g.error().message(), c.message) << c.text;
  }
}

TEST(GeometryLiteral, TrimsUnicodeWhiteSpaceAroundEveryForm) {
  // No-break space, ideographic space, line separator, next line: each is White_Space.
  const std::string nbsp = "\xc2\xa0", ideographic = "\xe3\x80\x80", line = "\xe2\x80\xa8";
  const std::string next_line = "\xc2\x85";
  const std::string le = wkb_hex(point(1, 2), false, false);
  for (const std::string& inner :
       {std::string("POINT(1 2)"), std::string(R"({"type":"Point","coordinates":[1,2]})"), le,
        "\\x" + le}) {
    // Different spaces are mixed on both sides, so trimming must go on until none is left.
    const std::string text = nbsp + ideographic + inner + line + next_line + " ";
    auto g = parse_geometry_literal(text);
    ASSERT_TRUE(g) << inner << ": " << g.error().message();
    EXPECT_EQ(*g, point(1, 2)) << inner;
  }
  // parse_wkb_hex does its own trimming and does not rely on parse_geometry_literal for it.
  auto hex = parse_wkb_hex(ideographic + "\\x" + le + nbsp);
  ASSERT_TRUE(hex) << hex.error().message();
  EXPECT_EQ(*hex, point(1, 2));
  // A zero-width space is not White_Space: the text is not all hex digits, so WKT reads it.
  auto zero_width = parse_geometry_literal("\xe2\x80\x8b" + le);
  ASSERT_FALSE(zero_width);
  EXPECT_TRUE(zero_width.error().message().starts_with("WKT: ")) << zero_width.error().message();
}

}  // namespace geometry_literal_test
}  // namespace zorvial::engine
