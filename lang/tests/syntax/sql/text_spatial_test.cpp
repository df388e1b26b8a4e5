/*
 * Tests the parser's readers for text search arguments and spatial predicates by calling them
 * directly on a fragment, not on a whole statement. Each helper builds a Parser over the text,
 * runs the reader and returns either the debug form or the error's display text, so that accepted
 * and refused inputs fit in the same comparisons. The expected messages are matched in full,
 * including byte offsets, so any change of wording has to be made here as well.
 */
#include "lang/src/syntax/sql/text_spatial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace text_spatial_test {

// A text that cannot be tokenized records a failure and yields a parser holding only the End
// token. The reader then has a valid token list to work on, and the helper can still return a
// string.
Parser parser_over(std::string_view text) {
  auto tokens = tokenize(text);
  EXPECT_TRUE(tokens.has_value()) << text;
  return Parser(tokens ? std::move(*tokens) : std::vector<Token>{Token::of(TokenKind::End)});
}

std::string document(std::string_view text) {
  Parser p = parser_over(text);
  auto column = p.tsvector_column();
  return column ? *column : column.error().display();
}

std::string query(std::string_view text) {
  Parser p = parser_over(text);
  auto read = p.tsquery_arg();
  return read ? debug_text(*read) : read.error().display();
}

// A spatial predicate `OP(column[::cast], ...)`: the operator word, `(`, the column and its casts
// read as the leaf parser reads them, then the arguments.
std::string spatial(std::string_view text) {
  // Every step consumes tokens from this one parser, so their order must follow the text. The
  // casts are read but not handed on, yet `geom::geography` changes the outcome, so spatial_args
  // has to learn of them through the parser itself.
  Parser p = parser_over(text);
  auto op = p.spatial_op();
  if (!op) return op.error().display();
  if (auto open = p.expect(TokenKind::LParen); !open) return open.error().display();
  if (auto column = p.name(); !column) return column.error().display();
  if (auto casts = p.cast_suffix(); !casts) return casts.error().display();
  auto args = p.spatial_args(*op);
  if (!args) return args.error().display();
  std::string out = debug_text(args->argument);
  // The radius is shown only when there is one, so a predicate without a distance gives the bare
  // shape.
  if (args->radius) out += " radius " + debug_text(*args->radius);
  return out;
}

// The configuration must be a quoted string, and 'simple' matches in any case. A column qualifier
// is dropped, so `t.body` gives body. In `to_tsvector(simple, body)` the name and its parenthesis
// fill bytes 0 to 11, which puts the unquoted word at byte 12.
TEST(TextSearchTest, TheSimpleConfigurationOnly) {
  EXPECT_EQ(document("to_tsvector('SIMPLE', body)"), "body");
  EXPECT_EQ(document("TO_TSVECTOR('Simple', t.body)"), "body");
  EXPECT_EQ(document("to_tsvector('english', body)"),
            "refused: `to_tsvector('english', ...)` is Tier 3 -- QL_CONTRACT §4.6: analyzer v1 "
            "is language-neutral; stemming beyond 'simple' has no atomic.");
  EXPECT_EQ(document("to_tsvector(simple, body)"),
            "syntax error at byte 12: expected the text search configuration 'simple', found "
            "`simple`");
  // The same input is checked twice: here against the shared refusal for `||`, and next against
  // its literal wording. A change to the shared text therefore shows up in the second check.
  EXPECT_EQ(document("to_tsvector('simple', title || body)"), refuse::sql("||").display());
  EXPECT_EQ(document("to_tsvector('simple', title || body)"),
            "refused: `||` is Tier 3 -- QL_CONTRACT: not a Tier-1 construct and not in the "
            "Tier-2/3 table; no atomic is named for it.");
  EXPECT_EQ(document("to_tsvector('simple', body::text)"),
            "syntax error at byte 26: expected `)`, found `::`");
  EXPECT_EQ(query("to_tsquery('simple', 'cat & dog')"),
            "TsQuery { source: Str(\"cat & dog\"), fuzzy: false, tsquery_syntax: true }");
  EXPECT_EQ(query("to_tsquery('german', $1)"),
            "refused: `to_tsvector('german', ...)` is Tier 3 -- QL_CONTRACT §4.6: analyzer v1 is "
            "language-neutral; stemming beyond 'simple' has no atomic.");
  // The query text may be a scalar subquery, not just a literal or a parameter.
  EXPECT_EQ(query("to_tsquery('simple', (SELECT q FROM saved WHERE _key = 'k'))"),
            "TsQuery { source: Subquery(ScalarSubquery { column: \"q\", table: \"saved\", key: "
            "Str(\"k\") }), fuzzy: false, tsquery_syntax: true }");
}

// The form of ST_MakePoint(1, 2), longitude first. It is a plain C string, so the rows that add a
// radius wrap it in a std::string before using `+`.
const char* const kGeography12 = "Point(PointArg { lon: Num(1.0), lat: Num(2.0) })";

// ST_DWithin passes when the column or the shape is cast to geography, or when the fourth argument
// is true. ST_Intersects needs the cast too. ST_Within and ST_Contains work on the flat plane, so
// there a bare point needs an SRID, and ST_Contains refuses a geography column.
TEST(SpatialTest, GeographyAndSridRules) {
  using std::string;
  // `expected` is an owning string because some rows join the point's form to a radius.
  struct Case {
    const char* text;
    string expected;
  };
  const string needs_geography =
      "unsupported: ST_DWithin needs geography here. PostGIS measures a geometry radius in the "
      "SRID's units, which for 4326 is DEGREES: `ST_DWithin(geom, point, 5000)` matches every "
      "row on Earth there. zorvial measures metres only, so it accepts the forms PostGIS also "
      "reads as metres: `ST_DWithin(geom, ST_MakePoint(lon, lat)::geography, metres)` or "
      "`ST_DWithin(geom, point, metres, true)`.";
  const string no_srid =
      "unsupported: this shape has no SRID. The column is SRID 4326 and a bare ST_MakePoint or "
      "ST_MakeEnvelope is SRID 0, which PostGIS refuses as mixed SRID geometries. Give it the "
      "SRID: `ST_SetSRID(ST_MakePoint(lon, lat), 4326)` or `ST_MakeEnvelope(xmin, ymin, xmax, "
      "ymax, 4326)`.";
  // A shape given as a parameter reads as GeoJson(Param(1)). A cast on the radius leaves no trace,
  // so `$1::int` shows as Param(1).
  const std::vector<Case> cases = {
      {"ST_DWithin(geom, ST_MakePoint(1, 2)::geography, 500)",
       string(kGeography12) + " radius Num(500.0)"},
      {"ST_DWithin(geom::geography, ST_MakePoint(1, 2), 500)",
       string(kGeography12) + " radius Num(500.0)"},
      {"ST_DWithin(geom, ST_SetSRID(ST_MakePoint(1, 2), 4326), 500)", needs_geography},
      {"ST_DWithin(geom, ST_SetSRID(ST_MakePoint(1, 2), 4326), 500, TRUE)",
       string(kGeography12) + " radius Num(500.0)"},
      {"ST_DWithin(geom, ST_MakePoint(1, 2), $1::int, true)",
       string(kGeography12) + " radius Param(1)"},
      {"ST_DWithin(geom::geometry, ST_MakePoint(1, 2), 500)", needs_geography},
      {"ST_DWithin(geom, ST_MakePoint(1, 2)::geography, 500, false)",
       "unsupported: ST_DWithin(..., false): use_spheroid = false measures on a SPHERE; zorvial "
       "measures on the WGS84 spheroid only, so the two answers would differ near the radius. "
       "Drop the fourth argument or pass true."},
      {"ST_DWithin(geom, ST_MakePoint(1, 2)::geography, 500, 1)",
       "syntax error at byte 53: ST_DWithin's fourth argument is use_spheroid"},
      {"ST_Intersects(geom, $1::geography)", "GeoJson(Param(1))"},
      {"ST_Intersects(geom, $1)",
       "unsupported: ST_Intersects needs geography here. PostGIS answers geometry ST_Intersects "
       "on the flat lon/lat plane, and zorvial's intersection filter follows the Earth's curve, "
       "so the two can disagree near long edges. Write `ST_Intersects(geom, "
       "<shape>::geography)`, which PostGIS also answers on the curve."},
      {"ST_Within(geom, ST_SetSRID(ST_MakePoint(1, 2), 4326))", kGeography12},
      {"ST_Within(geom, ST_MakePoint(1, 2))", no_srid},
      {"ST_Contains(geom, $1)", "GeoJson(Param(1))"},
      {"ST_Contains(geom::geography, $1)",
       "unsupported: ST_Contains has no geography form in PostGIS, which refuses "
       "`ST_Contains(geography, ...)` as a missing function. Drop the ::geography cast: both "
       "engines answer ST_Contains on the flat lon/lat plane."},
      {"ST_Covers(geom, $1)",
       "refused: `ST_COVERS` is Tier 2 -- QL_CONTRACT §4.4: ST_Covers and ST_Crosses are Tier 1 "
       "as ROW functions; as index-side predicates the filter atomics are Intersects, Within, "
       "Contains and DWithin."},
      {"st_crosses(geom, $1)",
       "refused: `ST_CROSSES` is Tier 2 -- QL_CONTRACT §4.4: ST_Covers and ST_Crosses are Tier 1 "
       "as ROW functions; as index-side predicates the filter atomics are Intersects, Within, "
       "Contains and DWithin."},
      {"ST_Within(geom $1)", "syntax error at byte 15: expected `,`, found `$1`"},
  };
  for (const Case& c : cases) EXPECT_EQ(spatial(c.text), c.expected) << c.text;
}

}  // namespace text_spatial_test
}  // namespace zorvial::lang
