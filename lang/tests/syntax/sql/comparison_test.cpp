/*
 * Checks how the SQL parser reads one WHERE predicate by comparing text. A predicate is appended
 * to a fixed SELECT, parsed, and its filters are rendered in debug form; a failed parse yields the
 * error's display text instead, so successes and failures go through the same string comparison.
 * Tests about a single condition strip the list and leaf wrappers from that text, while tests
 * about NOT or errors compare it whole. The last test drives the parser directly, because it needs
 * a mode flag that a parsed statement does not expose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace comparison_test {

// The prefix is 22 bytes long, so the predicate starts at byte 22 and the byte offsets in the
// expected errors include it. In `x:: = 1` the `=` is the fifth character, at 22 + 4 = 26.
// Changing this text shifts those offsets.
constexpr std::string_view kWherePrefix = "SELECT a FROM t WHERE ";

// The WHERE conjuncts of the statement `SELECT a FROM t WHERE <predicate>` in debug form, or
// the display text of its error (offsets count from the start of the statement).
std::string where(std::string_view predicate) {
  // The string_view parts are copied into one owned string, since `+` does not join two
  // string_views before C++26.
  auto statement = parse(std::string(kWherePrefix) + std::string(predicate));
  if (!statement) return statement.error().display();
  std::string out;
  DebugFmt f(out);
  // as_select() fits here because the prefix makes any statement that parses a SELECT. Each
  // top-level conjunct becomes one element of the printed list.
  debug_list(f, statement->as_select().filters,
             [](DebugFmt& item, const BooleanFilter& c) { c.debug(item); });
  return out;
}

// One leaf's debug form: where() of a single Leaf conjunct without the list and Leaf wrappers.
std::string leaf(std::string_view predicate) {
  std::string all = where(predicate);
  const std::string open = "[Leaf(";
  // rfind with position 0 tests for a prefix. Text that does not begin with `[Leaf(`, such as an
  // error or `[Not(`, comes back unchanged, so a failing comparison shows what was really
  // produced. The size test keeps the unsigned subtraction below from wrapping.
  if (all.rfind(open, 0) != 0 || all.size() < open.size() + 2) return all;
  // Drops the 6 characters of `[Leaf(` and the closing `)]`. This fits one conjunct; two would
  // leave `), Leaf(` in the middle of the result. The AND inside BETWEEN does not split a
  // conjunct.
  return all.substr(open.size(), all.size() - open.size() - 2);
}

// The expected side is an owning string because some refusal cases fill it from a display() result
// computed at run time; the predicate is a literal.
struct Case {
  const char* predicate;
  std::string expected;
};

// EXPECT_EQ does not stop at a mismatch, so the remaining cases still run, and the streamed
// predicate tells which one failed.
void expect_leaves(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(leaf(c.predicate), c.expected) << c.predicate;
}

// Pins the plain leaf forms. A table qualifier is dropped (`t.price` gives `price`), `!=` and `<>`
// both give Ne, and quoted names keep their case and spaces. The exact spelling `_key` selects the
// Key variants, whereas `_KEY` is an ordinary column. IN lists keep order and duplicates, a LIKE
// prefix keeps its `%`, and `search` without a parenthesis is read as a column.
TEST(PredicateLeafTest, ComparisonsRangesListsAndNullTests) {
  expect_leaves({
      {"price = 10", "Compare { column: \"price\", op: Eq, value: Num(10.0) }"},
      {"t.price >= $2", "Compare { column: \"price\", op: Ge, value: Param(2) }"},
      {"price != 3", "Compare { column: \"price\", op: Ne, value: Num(3.0) }"},
      {"price <> -3", "Compare { column: \"price\", op: Ne, value: Num(-3.0) }"},
      {"\"Pri ce\" <= 'x'", "Compare { column: \"Pri ce\", op: Le, value: Str(\"x\") }"},
      {"_key = 'a'", "KeyCompare { op: Eq, value: Str(\"a\") }"},
      {"_KEY = 'a'", "Compare { column: \"_KEY\", op: Eq, value: Str(\"a\") }"},
      {"_key BETWEEN 'a' AND 'm'", "KeyBetween { lower: Str(\"a\"), upper: Str(\"m\") }"},
      {"price BETWEEN 1 AND 9", "Between { column: \"price\", lower: Num(1.0), upper: Num(9.0) }"},
      {"name IN ('a', 'b', 'a')",
       "InList { column: \"name\", values: [Str(\"a\"), Str(\"b\"), Str(\"a\")] }"},
      {"_key IN ($1, $2)", "KeyInList { values: [Param(1), Param(2)] }"},
      {"_key IN (SELECT owner FROM orders)", "Semi { table: \"orders\", column: \"owner\" }"},
      {"price IS NULL", "IsNull { column: \"price\", negated: false }"},
      {"price IS NOT NULL", "IsNull { column: \"price\", negated: true }"},
      {"price IS MISSING", "IsMissing { column: \"price\" }"},
      {"name LIKE 'bo%'",
       "TextFn { column: \"name\", shape: Prefix { value: Str(\"bo%\"), written: \"LIKE\" } }"},
      {"search = 1", "Compare { column: \"search\", op: Eq, value: Num(1.0) }"},
  });
  // Uses where() because the negation wraps the leaf: NOT IN has no list form of its own but
  // becomes Not around the ordinary InList.
  EXPECT_EQ(where("name NOT IN ('a')"),
            "[Not(Leaf(InList { column: \"name\", values: [Str(\"a\")] }))]");
}

// Covers functions over a column and clock arithmetic. Interval offsets are signed microseconds:
// minus one day is -(86400 * 1000000) = -86400000000, and minus one week is seven times that.
// CURRENT_DATE sets date_only, now() does not. When one BETWEEN bound is a clock value, the plain
// bound is wrapped in Lit so that both fit ClockBetween. Units in EXTRACT may be quoted, plural
// and in mixed case: `'Hours'` gives Hour.
TEST(PredicateLeafTest, FunctionAndTimeForms) {
  expect_leaves({
      {"lower(name) = 'bob'",
       "TextFn { column: \"name\", shape: LowerEq { value: Str(\"bob\") } }"},
      {"lower(name) LIKE 'bo%'",
       "TextFn { column: \"name\", shape: LowerPrefix { value: Str(\"bo%\"), written: \"LIKE\" } "
       "}"},
      {"starts_with(lower(name), 'bo')",
       "TextFn { column: \"name\", shape: LowerPrefix { value: Str(\"bo\"), written: "
       "\"starts_with\" } }"},
      {"starts_with(name, 'bo')",
       "TextFn { column: \"name\", shape: Prefix { value: Str(\"bo\"), written: \"starts_with\" } "
       "}"},
      {"doc->>'color' = 'red'",
       "TextFn { column: \"doc\", shape: JsonEq { member: \"color\", value: Str(\"red\") } }"},
      {"EXTRACT(dow FROM ts) = 0",
       "Time { column: \"ts\", shape: Extract { unit: Dow, op: Eq, value: Num(0.0) } }"},
      {"EXTRACT('Hours' FROM ts) BETWEEN 9 AND 17",
       "Time { column: \"ts\", shape: ExtractBetween { unit: Hour, lower: Num(9.0), upper: "
       "Num(17.0) } }"},
      {"date_trunc('day', ts) = '2024-01-01'",
       "Time { column: \"ts\", shape: Trunc { unit: Day, op: Eq, value: Str(\"2024-01-01\") } }"},
      {"date_trunc('month', ts) BETWEEN $1 AND $2",
       "Time { column: \"ts\", shape: TruncBetween { unit: Month, lower: Param(1), upper: "
       "Param(2) } }"},
      {"ts::date = '2024-01-01'",
       "Cast { types: [\"DATE\"], leaf: Time { column: \"ts\", shape: CastDate { op: Eq, value: "
       "Str(\"2024-01-01\") } } }"},
      {"created < now() - INTERVAL '1 day'",
       "Time { column: \"created\", shape: Clock { op: Lt, value: Clock { date_only: false, "
       "offset: -86400000000 } } }"},
      {"created BETWEEN '2024-01-01' AND now()",
       "Time { column: \"created\", shape: ClockBetween { lower: Lit(Str(\"2024-01-01\")), "
       "upper: Clock { date_only: false, offset: 0 } } }"},
      {"d >= CURRENT_DATE - INTERVAL '1 w'",
       "Time { column: \"d\", shape: Clock { op: Ge, value: Clock { date_only: true, offset: "
       "-604800000000 } } }"},
  });
}

// A cast on the column wraps the leaf and records the type names in upper case, in the order
// written. DOUBLE PRECISION counts as one type although it is two words, and a cast on `_key`
// still leaves a Key leaf inside. With `::date::text` the inner leaf is a plain Compare, not the
// CastDate that a lone `::date` gives.
TEST(PredicateLeafTest, ColumnCastsAreKept) {
  expect_leaves({
      {"price::int = 4",
       "Cast { types: [\"INT\"], leaf: Compare { column: \"price\", op: Eq, value: Num(4.0) } }"},
      {"ts::date::text = 'x'",
       "Cast { types: [\"DATE\", \"TEXT\"], leaf: Compare { column: \"ts\", op: Eq, value: "
       "Str(\"x\") } }"},
      {"x::double precision IS NULL",
       "Cast { types: [\"DOUBLE PRECISION\"], leaf: IsNull { column: \"x\", negated: false } }"},
      {"_key::text IN ('a')",
       "Cast { types: [\"TEXT\"], leaf: KeyInList { values: [Str(\"a\")] } }"},
  });
  // The side of the comparison matters: `::int` is accepted on a column above but refused on a
  // literal.
  EXPECT_EQ(where("price = 3.7::int"), "unsupported: cast `::INT` has no Tier-1 meaning here");
  // The type matters too: on a column, INT, TEXT, DATE and DOUBLE PRECISION pass above, but
  // NUMERIC is refused.
  EXPECT_EQ(where("price::numeric = 1"),
            "unsupported: cast `::NUMERIC` has no Tier-1 meaning here");
  // DOUBLE alone is incomplete, so the error points at the token where PRECISION should stand: the
  // `=` at 22 + 10 = 32.
  EXPECT_EQ(where("x::double = 1"), "syntax error at byte 32: expected `PRECISION`, found `=`");
  EXPECT_EQ(where("x:: = 1"), "syntax error at byte 26: expected a type after `::`");
}

// SEARCH sets fuzzy and clears tsquery_syntax, while `@@ to_tsquery` does the reverse; the
// configuration name matches in any case. In spatial leaves metres is filled for DWithin and None
// for the other predicates. DWithin accepts either a trailing `true` or a geography cast on the
// column, and both give the same leaf, without the Cast wrapper that other column casts leave.
// Points take longitude first.
TEST(PredicateLeafTest, TextAndSpatialForms) {
  expect_leaves({
      {"SEARCH(body, 'quick fox')",
       "Text { column: \"body\", query: TsQuery { source: Str(\"quick fox\"), fuzzy: true, "
       "tsquery_syntax: false } }"},
      {"to_tsvector('simple', body) @@ to_tsquery('Simple', $1)",
       "Text { column: \"body\", query: TsQuery { source: Param(1), fuzzy: false, "
       "tsquery_syntax: true } }"},
      {"geom && ST_MakeEnvelope(0, 0, 1, 1, 4326)",
       "Spatial { predicate: Overlaps, column: \"geom\", argument: Envelope { minlon: Num(0.0), "
       "minlat: Num(0.0), maxlon: Num(1.0), maxlat: Num(1.0) }, metres: None }"},
      {"ST_DWithin(geom, ST_SetSRID(ST_MakePoint(1, 2), 4326), 500, true)",
       "Spatial { predicate: DWithin, column: \"geom\", argument: Point(PointArg { lon: "
       "Num(1.0), lat: Num(2.0) }), metres: Some(Num(500.0)) }"},
      {"ST_DWithin(geom::geography, ST_MakePoint(1, 2), 500)",
       "Spatial { predicate: DWithin, column: \"geom\", argument: Point(PointArg { lon: "
       "Num(1.0), lat: Num(2.0) }), metres: Some(Num(500.0)) }"},
      {"ST_Intersects(geom, $1::geography)",
       "Spatial { predicate: Intersects, column: \"geom\", argument: GeoJson(Param(1)), metres: "
       "None }"},
      {"ST_Within(geom, ST_GeomFromText('POINT(1 2)', 4326))",
       "Spatial { predicate: Within, column: \"geom\", argument: Encoded { source: Str(\"POINT(1 "
       "2)\"), format: Wkt }, metres: None }"},
  });
  // This is the accepted four-argument call from the table above without its final `true`. Nothing
  // else then marks the radius as metres, so it is refused instead of being read as degrees.
  EXPECT_EQ(where("ST_DWithin(geom, ST_SetSRID(ST_MakePoint(1, 2), 4326), 500)"),
            "unsupported: ST_DWithin needs geography here. PostGIS measures a geometry radius in "
            "the SRID's units, which for 4326 is DEGREES: `ST_DWithin(geom, point, 5000)` "
            "matches every row on Earth there. zorvial measures metres only, so it accepts the "
            "forms PostGIS also reads as metres: `ST_DWithin(geom, ST_MakePoint(lon, "
            "lat)::geography, metres)` or `ST_DWithin(geom, point, metres, true)`.");
}

// Integers must be compared exactly, not as doubles. 9007199254740993 is 2^53 + 1 and rounds to
// 2^53 as a double, so a comparison in doubles would call it equal to 9007199254740992. The mixed
// cases hold the same rule when one side has a fraction. 18446744073709551615 is 2^64 - 1, the
// largest unsigned 64-bit value, and 1e999, which lies beyond the finite double range, must still
// compare as greater.
TEST(PredicateLeafTest, TwoNumbersFoldToAConstant) {
  expect_leaves({
      {"1 = 1", "Constant(true)"},
      {"1 <> 1", "Constant(false)"},
      {"2 > 1.5", "Constant(true)"},
      {"9007199254740993 = 9007199254740992", "Constant(false)"},
      {"9007199254740993 > 9007199254740992", "Constant(true)"},
      {"18446744073709551615 > 18446744073709551614", "Constant(true)"},
      {"9007199254740993 > 9007199254740992.0", "Constant(true)"},
      {"9007199254740992.5 < 9007199254740993", "Constant(true)"},
      {"3 = 3.0", "Constant(true)"},
      {"3 < 3.5", "Constant(true)"},
      {"1e999 > 18446744073709551615", "Constant(true)"},
  });
  // Folding needs a number on both sides. Text on one side gets its own message, not a false
  // constant.
  EXPECT_EQ(where("1 = 'a'"),
            "unsupported: a predicate with no column compares two NUMBERS: that is the `WHERE "
            "1<>1` a driver writes to read a result's columns without a row");
  // Arithmetic is not folded. The error names the first `1`, at byte 22, because a name was
  // expected there, and not the `+`.
  EXPECT_EQ(where("1 + 1 = 2"), "syntax error at byte 22: expected a name, found `1`");
}

// Separates three kinds of answer: `refused` for operators placed in another tier, `unsupported`
// for shapes that are recognised but not offered, and `syntax error` with a byte offset. The same
// token can fall on either side: `&&` before ST_MakeEnvelope is a spatial predicate, but after
// `ts::date` it is refused. Likewise `dow` is a valid EXTRACT field but not a date_trunc unit.
TEST(PredicateLeafTest, RefusalsAndErrors) {
  // At the end of the text the offset is the statement's full length: `price IN (1` is 11 bytes,
  // so the missing parenthesis is reported at 22 + 11 = 33.
  std::vector<Case> cases = {
      {"emb <=> $1 < 0.3",
       "refused: `<=>` is Tier 2 -- QL_CONTRACT §4.5: a distance as a FILTER (`emb <=> $v < "
       "0.3`) is an ef-bounded approximate membership set. As an ORDER BY the same operator is "
       "Tier 1."},
      {"emb <-> $1 < 0.3",
       "refused: `<->` is Tier 2 -- QL_CONTRACT §4.5: a distance as a FILTER (`emb <=> $v < "
       "0.3`) is an ef-bounded approximate membership set. As an ORDER BY the same operator is "
       "Tier 1."},
      {"price IS NOT MISSING",
       "unsupported: IS NOT MISSING: a row whose field is present and NULL sits on the same "
       "nullish index key as a missing one, so the complement of MISSING cannot be proved from "
       "postings"},
      {"price IS TRUE", "syntax error at byte 31: expected NULL or MISSING after IS"},
      {"doc->>'color' IS NULL", refuse::sql("->>").display()},
      {"doc->>'' = 'a'",
       "unsupported: col->>'member': a JSON member name requires 1..128 UTF-8 bytes, which is "
       "the limit the index descriptor holds it under"},
      {"doc->>color = 'a'",
       "syntax error at byte 28: expected a quoted JSON member name after `->>`, found `color`"},
      {"doc->>'m' > 'a'",
       "unsupported: doc->>'m' > v: the expression index over a JSON member stores the member's "
       "TEXT, and QL_CONTRACT §4.1 rewrites the EQUALITY over such an expression to an index "
       "equality. An ordering comparison over an extracted value is not that, and there is no "
       "atomic that answers it index-side"},
      {"lower(name) > 'b'",
       "unsupported: lower(name) > v: QL_CONTRACT §4.1 rewrites lower(col) = v to an index "
       "EQUALITY and lower(col) LIKE 'v%' to a prefix range; an ordering comparison over a "
       "folded value is neither"},
      {"lower(name) != 'b'",
       "unsupported: lower(name) <> v: QL_CONTRACT §4.1 rewrites lower(col) = v to an index "
       "EQUALITY and lower(col) LIKE 'v%' to a prefix range; an ordering comparison over a "
       "folded value is neither"},
      {"lower = 1", "syntax error at byte 28: expected `(`, found `=`"},
      {"EXTRACT(week FROM ts) = 1",
       "unsupported: EXTRACT(week FROM t): QL_CONTRACT §4.2 names YEAR, MONTH, DAY, DOW, HOUR, "
       "MINUTE, SECOND and EPOCH"},
      {"EXTRACT(year FROM ts) IS NULL",
       "syntax error at byte 44: expected a comparison after `EXTRACT(year FROM ts)`, found "
       "`IS`"},
      {"date_trunc('dow', ts) = 1",
       "unsupported: date_trunc('dow', t): `dow` is an EXTRACT field, not a truncation unit"},
      {"date_trunc('week', ts) = 1",
       "unsupported: date_trunc('week', t): QL_CONTRACT §4.2 names year, month, day, hour, "
       "minute and second"},
      {"date_trunc(day, ts) = 1",
       "syntax error at byte 33: date_trunc takes a quoted unit, found `day`"},
      {"geom && ST_MakeEnvelope(0, 0, 1, 1)",
       "unsupported: this shape has no SRID. The column is SRID 4326 and a bare ST_MakePoint or "
       "ST_MakeEnvelope is SRID 0, which PostGIS refuses as mixed SRID geometries. Give it the "
       "SRID: `ST_MakeEnvelope(xmin, ymin, xmax, ymax, 4326)`."},
      {"data @> '{}'", refuse::sql("@>").display()},
      {"ts::date && x", refuse::sql("&&").display()},
      {"price IN 1", "syntax error at byte 31: expected `(` after IN, found `1`"},
      {"price IN (1",
       "syntax error at byte 33: expected `)` to close IN, found `end of statement`"},
      {"price IN ()", "syntax error at byte 32: expected a literal or a parameter, found `)`"},
      {"price IN (SELECT a FROM b)",
       "unsupported: IN (SELECT ...) on a column other than the key: the semi-join atomic maps "
       "the subquery's values through the external-key mapping, which only the key column "
       "names"},
      {"_key IN (SELECT a FROM b WHERE c = 1)",
       "syntax error at byte 47: expected `)` to close IN (SELECT ...), found `WHERE`"},
      {"to_tsvector('simple', body) = 1",
       "syntax error at byte 50: expected `@@` after to_tsvector, found `=`"},
      {"price 5", "syntax error at byte 28: expected a comparison after `price`, found `5`"},
      {"price LIKE",
       "syntax error at byte 32: expected a literal or a parameter, found `end of "
       "statement`"},
  };
  // Compares the unstripped text, so a predicate that wrongly parses shows its whole conjunct
  // list.
  for (const Case& c : cases) EXPECT_EQ(where(c.predicate), c.expected) << c.predicate;
  // The table entry for this predicate takes its expected text from refuse::sql and would follow
  // any rewording there. This check pins the opening words themselves; a result of 0 from rfind
  // means the text starts with them, and the rest may vary.
  EXPECT_EQ(where("doc->>'color' IS NULL")
                .rfind("refused: `->>` is Tier 2 -- QL_CONTRACT §4.1: "
                       "`col->>'m'` compiles in exactly TWO positions "
                       "-- ",
                       0),
            0u);
}

// Asks twice at the same token, changing nothing but gql_mode in between, so the flag alone
// accounts for the different answers.
TEST(PredicateLeafTest, GqlModeRefusesNoOperator) {
  auto tokens = tokenize("a && b");
  Parser p(std::move(*tokens));
  // Moves the cursor past `a` onto `&&`, the operator being asked about.
  p.advance();
  EXPECT_TRUE(p.refuse_operator().has_value());
  p.gql_mode = true;
  EXPECT_FALSE(p.refuse_operator().has_value());
}

}  // namespace comparison_test
}  // namespace zorvial::lang
