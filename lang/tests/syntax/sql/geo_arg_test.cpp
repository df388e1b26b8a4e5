/*
 * Drives the parser directly on fragments instead of whole statements, since a geometry argument
 * leaves part of its result in the parser and not in the returned value. After a read, `srid_mark`
 * and `cast_mark` say how the SRID and the cast were written, and the helpers print them beside
 * the debug form. The tests cover accepted constructors, refused SRIDs, the nesting limit and
 * chains of cast suffixes.
 */
#include "lang/src/syntax/sql/geo_arg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace geo_arg_test {

// The geometry argument at the start of `text` as "<debug> srid <mark> cast <mark>", or the
// error's display text.
std::string geometry(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  auto arg = p.geometry_arg();
  if (!arg) return arg.error().display();
  std::string out = debug_text(*arg) + " srid " + std::to_string(p.srid_mark) + " cast " +
                    std::to_string(p.cast_mark);
  // Unread input is added to the answer, so a table row without "then byte" also proves that the
  // whole text was consumed.
  if (!p.at_end()) out += " then byte " + std::to_string(p.offset());
  return out;
}

// The cast mark `Parser::cast_suffix` leaves after the first token of `text`, or the error.
std::string cast_mark_after(std::string_view text) {
  auto tokens = tokenize(text);
  Parser p(std::move(*tokens));
  // Steps over the leading token, which stands for an expression already read, so that
  // `cast_suffix` starts at the first `::`.
  p.advance();
  auto read = p.cast_suffix();
  if (!read) return read.error().display();
  return std::to_string(p.cast_mark);
}

const char* const kPoint = "Point(PointArg { lon: Num(13.4), lat: Num(52.5) })";

TEST(GeometryArgTest, ConstructorsAndTheirMarks) {
  using std::string;
  struct Case {
    const char* text;
    // An owned string, because most expectations are joined from `kPoint` and the marks at run
    // time.
    string expected;
  };
  // srid is 1 when 4326 is written out or the format itself implies it, as with EWKT and GeoJSON,
  // and 0 when nothing states it. cast is 2 without a cast, 1 for `::geometry` and 0 for
  // `::geography`. A cast inside ST_SetSRID survives the wrapper, but a later outer cast replaces
  // it: `ST_SetSRID(...::geography, 4326)::geometry` ends at 1. The SRID is compared as a number,
  // so `4326.0` is accepted.
  const std::vector<Case> cases = {
      {"ST_MakePoint(13.4, 52.5)", string(kPoint) + " srid 0 cast 2"},
      {"st_point(13.4, 52.5)", string(kPoint) + " srid 0 cast 2"},
      {"ST_SetSRID(ST_MakePoint(13.4, 52.5), 4326)", string(kPoint) + " srid 1 cast 2"},
      {"ST_MakePoint(13.4, 52.5)::geography", string(kPoint) + " srid 0 cast 0"},
      {"ST_SetSRID(ST_MakePoint(13.4, 52.5)::geography, 4326.0)",
       string(kPoint) + " srid 1 cast 0"},
      {"ST_SetSRID(ST_MakePoint(13.4, 52.5)::geography, 4326)::geometry",
       string(kPoint) + " srid 1 cast 1"},
      {"ST_MakeEnvelope(0, 0, 1, 1)",
       "Envelope { minlon: Num(0.0), minlat: Num(0.0), maxlon: Num(1.0), maxlat: Num(1.0) } srid "
       "0 cast 2"},
      {"ST_MakeEnvelope(0, -1, 1, $1, 4326)",
       "Envelope { minlon: Num(0.0), minlat: Num(-1.0), maxlon: Num(1.0), maxlat: Param(1) } srid "
       "1 cast 2"},
      {"ST_GeomFromText('POINT(1 2)')",
       "Encoded { source: Str(\"POINT(1 2)\"), format: Wkt } srid 0 cast 2"},
      {"ST_GeomFromText('POINT(1 2)', 4326)",
       "Encoded { source: Str(\"POINT(1 2)\"), format: Wkt } srid 1 cast 2"},
      {"ST_GeomFromEWKT('SRID=4326;POINT(1 2)')",
       "Encoded { source: Str(\"SRID=4326;POINT(1 2)\"), format: Wkt } srid 1 cast 2"},
      {"st_geomfromwkb($1)", "Encoded { source: Param(1), format: Wkb } srid 0 cast 2"},
      {"ST_WKBToSQL($1, 4326)", "Encoded { source: Param(1), format: Wkb } srid 1 cast 2"},
      {"ST_GeomFromGeoJSON($2)", "GeoJson(Param(2)) srid 1 cast 2"},
      {"'{\"type\":\"Point\",\"coordinates\":[1,2]}'",
       "GeoJson(Str(\"{\\\"type\\\":\\\"Point\\\",\\\"coordinates\\\":[1,2]}\")) srid 1 cast 2"},
      {"$1", "GeoJson(Param(1)) srid 1 cast 2"},
      {"$1::geography", "GeoJson(Param(1)) srid 1 cast 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(geometry(c.text), c.expected) << c.text;
}

TEST(GeometryArgTest, SridsOtherThan4326AreRefused) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The SRID must be a numeric literal: the string `'4326'` and the parameter `$1` are refused
  // even though they might mean 4326. EWKT carries its SRID inside the text, so it takes no second
  // argument and the comma at byte 38 is already an error. An unknown constructor is reported at
  // its own name as a missing literal.
  const std::vector<Case> cases = {
      {"ST_MakeEnvelope(0, 0, 1, 1, 3857)",
       "unsupported: ST_MakeEnvelope(..., 3857): storage is WGS84"},
      {"ST_MakeEnvelope(0, 0, 1, 1, $1)",
       "unsupported: ST_MakeEnvelope(..., $1): storage is WGS84"},
      {"ST_SetSRID(ST_MakePoint(1, 2), '4326')",
       "unsupported: ST_SetSRID(..., '4326'): storage is WGS84; ST_Transform is Tier 2"},
      {"ST_GeomFromText('POINT(1 2)', 3857)",
       "unsupported: st_geomfromtext(..., 3857): storage is WGS84; ST_Transform is Tier 2"},
      {"ST_GeomFromEWKT('SRID=4326;POINT(1 2)', 4326)",
       "syntax error at byte 38: expected `)`, found `,`"},
      {"ST_MakePointZ(1, 2, 3)",
       "syntax error at byte 0: expected a literal or a parameter, found `ST_MakePointZ`"},
      {"ST_MakePoint(1 2)", "syntax error at byte 15: expected `,`, found `2`"},
  };
  for (const Case& c : cases) EXPECT_EQ(geometry(c.text), c.expected) << c.text;
}

TEST(GeometryArgTest, NestingCountsEachSetSrid) {
  // n ST_SetSRID levels, the innermost argument and its value: n + 2 levels.
  auto nested = [](int levels) {
    std::string text = "$1";
    for (int i = 0; i < levels; ++i) text = "ST_SetSRID(" + text + ", 4326)";
    return text;
  };
  // 30 wrappers make 30 + 2 = 32 levels, exactly the limit. With 31 the count reaches 33, and the
  // error points at the innermost `$1`: each `ST_SetSRID(` is 11 bytes, and 31 * 11 = 341.
  EXPECT_EQ(geometry(nested(30)), "GeoJson(Param(1)) srid 1 cast 2");
  EXPECT_EQ(geometry(nested(31)), "syntax error at byte 341: statement nests deeper than 32");
}

TEST(CastSuffixTest, TypesAndTheCastMark) {
  EXPECT_EQ(cast_mark_after("x"), "2");
  // The last geography or geometry cast decides the mark. Other accepted types leave it alone, so
  // `::geometry::text` stays at 1 and a chain without either type stays at 2.
  EXPECT_EQ(cast_mark_after("x::geography::geometry"), "1");
  EXPECT_EQ(cast_mark_after("x::geometry::text"), "1");
  EXPECT_EQ(cast_mark_after("x::GEOGRAPHY"), "0");
  EXPECT_EQ(cast_mark_after("x::double precision::vector::bytea::float8::real"), "2");
  // `double` is only half of a type name, so the error lies where PRECISION should follow, at the
  // end of the 9-byte text.
  EXPECT_EQ(cast_mark_after("x::double"),
            "syntax error at byte 9: expected `PRECISION`, found `end of statement`");
  EXPECT_EQ(cast_mark_after("x::numeric"),
            "unsupported: cast `::NUMERIC` has no Tier-1 meaning here");
  EXPECT_EQ(cast_mark_after("x::date"), "unsupported: cast `::DATE` has no Tier-1 meaning here");
  EXPECT_EQ(cast_mark_after("x::timestamp"),
            "unsupported: cast `::TIMESTAMP` has no Tier-1 meaning here");
  EXPECT_EQ(cast_mark_after("x::'int'"), "syntax error at byte 3: expected a type after `::`");
}

}  // namespace geo_arg_test
}  // namespace zorvial::lang
