// The structure form of the parsed types that messages show: every variant of each type, with
// its fields in their order and under their names, written through the one formatter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/ranking.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {
namespace structure_form_test {

// One row of a table: `text` is a select item or a predicate, depending on which form function
// reads the table, and `expected` is its whole debug form.
struct Case {
  std::string text;
  std::string expected;
};

// ADD_FAILURE is used because the ASSERT macros need a function that returns void. After a text
// that does not parse, the test goes on with an empty statement, so callers have to check a
// container before they index it.
SelectStatement select_of(const std::string& text) {
  auto statement = parse(text);
  if (!statement) {
    ADD_FAILURE() << text << ": " << statement.error().display();
    return {};
  }
  return statement->as_select();
}

// The select item of `SELECT <item> FROM t`.
std::string item(const std::string& text) {
  // The FROM clause keeps the text out of the system-function grammar, which takes a bare `SELECT
  // 1` but leaves `SELECT 1 FROM t` to the select grammar.
  SelectStatement select = select_of("SELECT " + text + " FROM t");
  // Only the first column is shown, so a text with a comma at its top level would leave its later
  // items unchecked. "none" stands in when the parse failed.
  return select.columns.empty() ? "none" : debug_text(select.columns[0].item);
}

// The one WHERE conjunct of `SELECT a FROM t WHERE <predicate>`.
std::string where(const std::string& predicate) {
  SelectStatement select = select_of("SELECT a FROM t WHERE " + predicate);
  // No filter, or more than one, gives a text that matches no expected form. The row then fails
  // with its predicate named instead of indexing past the end.
  return select.filters.size() == 1 ? debug_text(select.filters[0]) : "not one conjunct";
}

// `form` is `item` or `where`, which share one signature so that both kinds of table run through
// this loop. EXPECT_EQ does not stop the loop, so one wrong row does not hide those after it.
void expect_cases(const std::vector<Case>& cases, std::string (*form)(const std::string&)) {
  for (const Case& c : cases) EXPECT_EQ(form(c.text), c.expected) << c.text;
}

// Hand-built values test the formatter without the parser, and the calls to `where` and `item`
// test the two together.
TEST(StructureFormTest, TheIssueTable) {
  // The column name has three characters, a, a quote and b. The form escapes the inner quote, and
  // the backslash in the raw string on the right is therefore part of the expected text.
  EXPECT_EQ(debug_text(SelectItem{SelectItem::Column{"a\"b"}}), R"(Column("a\"b"))");
  EXPECT_EQ(where("x IS NOT NULL"), R"(Leaf(IsNull { column: "x", negated: true }))");
  // The outer braces make the And and the inner ones its list, while Not holds a single filter.
  // Each Predicate also has a second member, left empty here, and the form then shows no trace of
  // it.
  BooleanFilter conjunction = BooleanFilter::And{{
      BooleanFilter::Leaf{Predicate{Predicate::IsMissing{"a"}, {}}},
      BooleanFilter::Not{
          BooleanFilter{BooleanFilter::Leaf{Predicate{Predicate::Constant{false}, {}}}}},
  }};
  EXPECT_EQ(debug_text(conjunction),
            R"(And([Leaf(IsMissing { column: "a" }), Not(Leaf(Constant(false)))]))");
  EXPECT_EQ(item("count(*)"), "Aggregate { function: Count, argument: Star }");
  // An optional field is still written when it is absent: age with one argument gives `right:
  // None`, and with two it gives `right: Some(...)`, as in RowExpressions.
  EXPECT_EQ(item("age(t)"), R"(Function(Age { left: Column("t"), right: None }))");
  EXPECT_EQ(debug_text(CallExpr{"f", {}}), R"(CallExpr { name: "f", args: [] })");
}

// The rows cover the shapes a variant can take: a bare name when it has no data, parentheses
// around unnamed data, and braces with field names otherwise.
TEST(StructureFormTest, SelectItems) {
  // The divisor of `ts / 60` prints as 60 with no decimal point, unlike a number held in a Num,
  // which prints as in Num(1.0).
  expect_cases(
      {
          {"*", "Star"},
          {"_id", "Id"},
          {"_key", "Key"},
          {"price", R"(Column("price"))"},
          {"count(*)", "Aggregate { function: Count, argument: Star }"},
          {"sum(x)", R"(Aggregate { function: Sum, argument: Column("x") })"},
          {"min(x)", R"(Aggregate { function: Min, argument: Column("x") })"},
          {"max(x)", R"(Aggregate { function: Max, argument: Column("x") })"},
          {"avg(x)", R"(Aggregate { function: Avg, argument: Column("x") })"},
          {"ts / 60", R"(Divided { column: "ts", divisor: 60 })"},
      },
      item);
  // An OrderValue carries a label and a ranking expression, but its form shows the label alone, so
  // the SearchScore given here must not appear in the text.
  EXPECT_EQ(debug_text(SelectItem{SelectItem::OrderValue{"expression at byte 7",
                                                         RankingExpr(RankingExpr::SearchScore{})}}),
            R"(OrderValue("expression at byte 7"))");
}

// Each outermost expression stands inside Function(...), which belongs to the select item. Nested
// expressions, such as the Add inside ToChar, do not repeat it.
TEST(StructureFormTest, RowExpressions) {
  // Intervals are held in microseconds, so one day is 86400 * 1000000 = 86400000000. Subtracting
  // one hour becomes an Add of -3600000000, with no Sub left in the tree. A byte order written as
  // 'XDR' gives Big, and ST_AsEWKB without one gives Little.
  expect_cases(
      {
          {"lower(name)", R"(Function(Str { func: Lower, args: [Column("name")] }))"},
          {"now()", "Function(Now)"},
          {"current_date", "Function(CurrentDate)"},
          {"extract(year FROM ts)", R"(Function(Extract { unit: Year, arg: Column("ts") }))"},
          {"date_trunc('month', ts)", R"(Function(Trunc { unit: Month, arg: Column("ts") }))"},
          {"age(a, b)", R"(Function(Age { left: Column("a"), right: Some(Column("b")) }))"},
          {"to_char(ts, 'YYYY')", R"(Function(ToChar { arg: Column("ts"), format: "YYYY" }))"},
          {"to_timestamp(n)", R"(Function(ToTimestamp(Column("n"))))"},
          {"to_date(s)", R"(Function(ToDate(Column("s"))))"},
          {"ts::date", R"(Function(CastDate(Column("ts"))))"},
          {"ts::text", R"(Function(CastText(Column("ts"))))"},
          {"ts + interval '1 day'", R"(Function(Add(Column("ts"), Interval(86400000000))))"},
          {"now() - interval '1 hour'", R"(Function(Add(Now, Interval(-3600000000))))"},
          {"to_char(ts + 1, 'YYYY')",
           R"(Function(ToChar { arg: Add(Column("ts"), Lit(Num(1.0))), format: "YYYY" }))"},
          {"a || b", R"(Function(Concat(Column("a"), Column("b"))))"},
          {"ST_AsBinary(g, 'XDR')", R"(Function(Geo { func: AsBinary(Big), arg: Column("g") }))"},
          {"ST_AsEWKB(g)", R"(Function(Geo { func: AsEwkb(Little), arg: Column("g") }))"},
          {"ST_AsText(g)", R"(Function(Geo { func: AsText, arg: Column("g") }))"},
          {"ST_AsEWKT(g)", R"(Function(Geo { func: AsEwkt, arg: Column("g") }))"},
          {"ST_AsGeoJSON(g, 3)", R"(Function(Geo { func: AsGeoJson(3), arg: Column("g") }))"},
          {"ST_X(g)", R"(Function(Geo { func: X, arg: Column("g") }))"},
          {"ST_Y(g)", R"(Function(Geo { func: Y, arg: Column("g") }))"},
          {"ST_SRID(g)", R"(Function(Geo { func: Srid, arg: Column("g") }))"},
      },
      item);
}

// Sub, which the grammar folds away before an interval, written directly.
TEST(StructureFormTest, RowSubtraction) {
  // The operands print left first, so swapping them changes the text. There is no Function(...)
  // around the result because a RowExpr is formatted directly here, not a select item.
  const RowExpr sub = RowExpr::Sub{RowExpr(RowExpr::Now{}), RowExpr(RowExpr::Column{"ts"})};
  EXPECT_EQ(debug_text(sub), R"(Sub(Now, Column("ts")))");
}

// One call for each text function, with just enough arguments for the grammar to accept it.
// `position` is the odd one, as it takes its operands around the word IN.
TEST(StructureFormTest, TextFunctionsInOrder) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"lower(s)", "Lower"},
      {"upper(s)", "Upper"},
      {"length(s)", "Length"},
      {"concat(s)", "Concat"},
      {"substring(s, 1)", "Substring"},
      {"left(s, 1)", "Left"},
      {"right(s, 1)", "Right"},
      {"trim(s)", "Trim"},
      {"split_part(s, 'x', 1)", "SplitPart"},
      {"replace(s, 'a', 'b')", "Replace"},
      {"position('a' IN s)", "Position"},
      {"starts_with(s, 'a')", "StartsWith"},
  };
  for (const auto& [call, name] : calls) {
    const std::string form = item(call);
    // Only the start of the form is compared, so the arguments may differ from call to call. The
    // `, args: [` after the name makes the match cover the whole name, not merely a prefix of a
    // longer one.
    EXPECT_TRUE(form.starts_with("Function(Str { func: " + name + ", args: [")) << form;
  }
}

// The parser picks the leaf from what stands on the left: a plain column gives Compare, `_key`
// gives KeyCompare with no column field, extract or date_trunc gives Time, and lower or `->>`
// gives TextFn.
TEST(StructureFormTest, Predicates) {
  // LIKE patterns keep their `%` in the value. Clock names two things, the shape of the leaf and
  // the value in it, so `now() - interval '1 day'` shows both, with an offset of -86400000000
  // microseconds. The literal bound of a ClockBetween is wrapped in Lit to tell it from a clock.
  // The cast `ts::date` is listed as "DATE" in capitals, although it was written in lower case.
  expect_cases(
      {
          {"a = 1", R"(Leaf(Compare { column: "a", op: Eq, value: Num(1.0) }))"},
          {"a <> 1", R"(Leaf(Compare { column: "a", op: Ne, value: Num(1.0) }))"},
          {"a < 1", R"(Leaf(Compare { column: "a", op: Lt, value: Num(1.0) }))"},
          {"a <= 1", R"(Leaf(Compare { column: "a", op: Le, value: Num(1.0) }))"},
          {"a > 1", R"(Leaf(Compare { column: "a", op: Gt, value: Num(1.0) }))"},
          {"a >= $2", R"(Leaf(Compare { column: "a", op: Ge, value: Param(2) }))"},
          {"a BETWEEN 1 AND 2",
           R"(Leaf(Between { column: "a", lower: Num(1.0), upper: Num(2.0) }))"},
          {"a IS NULL", R"(Leaf(IsNull { column: "a", negated: false }))"},
          {"a IS MISSING", R"(Leaf(IsMissing { column: "a" }))"},
          {"_key = 'k'", R"(Leaf(KeyCompare { op: Eq, value: Str("k") }))"},
          {"_key BETWEEN 'a' AND 'b'", R"(Leaf(KeyBetween { lower: Str("a"), upper: Str("b") }))"},
          {"SEARCH(body, 'fox')",
           R"(Leaf(Text { column: "body", query: TsQuery { source: Str("fox"), fuzzy: true, tsquery_syntax: false } }))"},
          {"a IN (1, NULL)", R"(Leaf(InList { column: "a", values: [Num(1.0), Null] }))"},
          {"_key IN ('a')", R"(Leaf(KeyInList { values: [Str("a")] }))"},
          {"extract(year FROM ts) = 2020",
           R"(Leaf(Time { column: "ts", shape: Extract { unit: Year, op: Eq, value: Num(2020.0) } }))"},
          {"lower(name) = 'x'",
           R"(Leaf(TextFn { column: "name", shape: LowerEq { value: Str("x") } }))"},
          {"doc->>'name' = 'x'",
           R"(Leaf(TextFn { column: "doc", shape: JsonEq { member: "name", value: Str("x") } }))"},
          {"lower(name) LIKE 'ab%'",
           R"(Leaf(TextFn { column: "name", shape: LowerPrefix { value: Str("ab%"), written: "LIKE" } }))"},
          {"name LIKE 'ab%'",
           R"(Leaf(TextFn { column: "name", shape: Prefix { value: Str("ab%"), written: "LIKE" } }))"},
          {"extract(dow FROM ts) BETWEEN 1 AND 5",
           R"(Leaf(Time { column: "ts", shape: ExtractBetween { unit: Dow, lower: Num(1.0), upper: Num(5.0) } }))"},
          {"date_trunc('day', ts) = '2020-01-01'",
           R"(Leaf(Time { column: "ts", shape: Trunc { unit: Day, op: Eq, value: Str("2020-01-01") } }))"},
          {"date_trunc('hour', ts) BETWEEN $1 AND $2",
           R"(Leaf(Time { column: "ts", shape: TruncBetween { unit: Hour, lower: Param(1), upper: Param(2) } }))"},
          {"ts::date = '2020-01-01'",
           R"(Leaf(Cast { types: ["DATE"], leaf: Time { column: "ts", shape: CastDate { op: Eq, value: Str("2020-01-01") } } }))"},
          {"ts > now() - interval '1 day'",
           R"(Leaf(Time { column: "ts", shape: Clock { op: Gt, value: Clock { date_only: false, offset: -86400000000 } } }))"},
          {"ts BETWEEN '2020-01-01' AND current_date",
           R"(Leaf(Time { column: "ts", shape: ClockBetween { lower: Lit(Str("2020-01-01")), upper: Clock { date_only: true, offset: 0 } } }))"},
          {"EXISTS (SELECT 1 FROM u WHERE u.k = t._key)",
           R"(Leaf(Semi { table: "u", column: "k" }))"},
          {"NOT a = 1", R"(Not(Leaf(Compare { column: "a", op: Eq, value: Num(1.0) })))"},
          {"(a IS MISSING OR b IS MISSING)",
           R"(Or([Leaf(IsMissing { column: "a" }), Leaf(IsMissing { column: "b" })]))"},
      },
      where);
}

// All the leaves share one Spatial form. `metres` is Some for ST_DWithin alone, and the other four
// write None, not a shorter form. The SRID 4326 in the input does not appear in the output.
TEST(StructureFormTest, SpatialPredicatesAndGeometryArguments) {
  // The ST_Contains row needs the `~` delimiter in its raw string: its text has a closing
  // parenthesis followed by a quote, after POINT(1 2), which would end a plain raw literal too
  // early.
  expect_cases(
      {
          {"ST_DWithin(g, ST_MakePoint(1, 2)::geography, 5)",
           R"(Leaf(Spatial { predicate: DWithin, column: "g", argument: Point(PointArg { lon: Num(1.0), lat: Num(2.0) }), metres: Some(Num(5.0)) }))"},
          {"ST_Intersects(g, ST_MakeEnvelope(0, 1, 2, 3, 4326)::geography)",
           R"(Leaf(Spatial { predicate: Intersects, column: "g", argument: Envelope { minlon: Num(0.0), minlat: Num(1.0), maxlon: Num(2.0), maxlat: Num(3.0) }, metres: None }))"},
          {"ST_Within(g, ST_GeomFromGeoJSON($1))",
           R"(Leaf(Spatial { predicate: Within, column: "g", argument: GeoJson(Param(1)), metres: None }))"},
          {"ST_Contains(g, ST_GeomFromText('POINT(1 2)', 4326))",
           R"~(Leaf(Spatial { predicate: Contains, column: "g", argument: Encoded { source: Str("POINT(1 2)"), format: Wkt }, metres: None }))~"},
          {"g && ST_GeomFromWKB($1, 4326)",
           R"(Leaf(Spatial { predicate: Overlaps, column: "g", argument: Encoded { source: Param(1), format: Wkb }, metres: None }))"},
      },
      where);
}

// The expressions are built by hand, so forms that the parser refuses, such as a distance to a
// bare number, can be formatted as well.
TEST(StructureFormTest, ScoreExpressions) {
  using R = RankingExpr;
  // Operands of a RankingExpr are RankingExprs themselves and a type cannot hold itself by value,
  // so each one goes into a Box first.
  auto boxed = [](R expression) { return Box<R>(std::move(expression)); };
  const TsQuery query{ValueExpr{ValueExpr::Str{"fox"}}, false, false};
  // Longitude comes first, then latitude. Only the first member of a ValueExpr::Num reaches the
  // form: the flag and the empty optional after it are not shown.
  const PointArg point{ValueExpr{ValueExpr::Num{1, true, std::nullopt}},
                       ValueExpr{ValueExpr::Num{2.5, false, std::nullopt}}};
  // Whole numbers gain a `.0`, so 3 prints as 3.0, while 1e16, 1e17 and 1.5e-7 print with an
  // exponent and negative zero keeps its sign. A Distance is built as operator, column, right side
  // but prints as column, right, op, so the order of the initializer is no guide to the order of
  // the form.
  const std::vector<std::pair<R, std::string>> cases = {
      {R(R::Num{3}), "Num(3.0)"},
      {R(R::Num{1e17}), "Num(1e17)"},
      {R(R::Str{"[1,2]"}), R"(Str("[1,2]"))"},
      {R(R::Param{2}), "Param(2)"},
      {R(R::Column{"price"}), R"(Column("price"))"},
      {R(R::Geo{GeoArg{point}}), "Geo(Point(PointArg { lon: Num(1.0), lat: Num(2.5) }))"},
      {R(R::Bm25{"body", query}),
       R"(Bm25 { column: "body", query: TsQuery { source: Str("fox"), fuzzy: false, tsquery_syntax: false } })"},
      {R(R::SearchScore{}), "SearchScore"},
      {R(R::StDistance{"g", point}),
       R"(StDistance { column: "g", point: PointArg { lon: Num(1.0), lat: Num(2.5) } })"},
      {R(R::Distance{DistanceOp::Cosine, "emb", boxed(R(R::Param{1}))}),
       R"(Distance { column: "emb", right: Param(1), op: Cosine })"},
      {R(R::Distance{DistanceOp::L2, "emb", boxed(R(R::Num{3}))}),
       R"(Distance { column: "emb", right: Num(3.0), op: L2 })"},
      {R(R::Distance{DistanceOp::NegativeDot, "emb", boxed(R(R::Str{"[1]"}))}),
       R"(Distance { column: "emb", right: Str("[1]"), op: NegativeDot })"},
      {R(R::Add{boxed(R(R::Num{1})), boxed(R(R::Column{"a"}))}), R"(Add(Num(1.0), Column("a")))"},
      {R(R::Sub{boxed(R(R::Num{1})), boxed(R(R::Num{0.5}))}), "Sub(Num(1.0), Num(0.5))"},
      {R(R::Mul{boxed(R(R::Num{-0.0})), boxed(R(R::Num{2}))}), "Mul(Num(-0.0), Num(2.0))"},
      {R(R::Div{boxed(R(R::Num{1.5e-7})), boxed(R(R::Num{1e16}))}), "Div(Num(1.5e-7), Num(1e16))"},
      {R(R::Neg{boxed(R(R::SearchScore{}))}), "Neg(SearchScore)"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(debug_text(expression), expected);
  // The parser's refusal shows the right side in this form.
  auto refused = parse("SELECT a FROM t ORDER BY emb <-> 3");
  // The assertion has to come before the next check, because there is an error to read only when
  // the parse was refused.
  ASSERT_FALSE(refused);
  // Only this fragment is matched, so the rest of the message can be reworded without breaking the
  // test.
  EXPECT_NE(refused.error().display().find("found Num(3.0)"), std::string::npos)
      << refused.error().display();
}

// Subquery and Call contain ValueExprs of their own, so these two rows also check that the
// formatter recurses into a single field and into a list.
TEST(StructureFormTest, ValuesSubqueriesAndCalls) {
  // Used twice below, as the key of the subquery and as the first argument of the call.
  const ValueExpr key{ValueExpr::Str{"k"}};
  // The Str row holds a real tab character, and its raw expected text holds a backslash and a t,
  // so control characters have to be escaped on output.
  const std::vector<std::pair<ValueExpr, std::string>> cases = {
      {ValueExpr{ValueExpr::Null{}}, "Null"},
      {ValueExpr{ValueExpr::Bool{true}}, "Bool(true)"},
      {ValueExpr{ValueExpr::Num{0.5, false, std::nullopt}}, "Num(0.5)"},
      {ValueExpr{ValueExpr::Str{"tab\there"}}, R"(Str("tab\there"))"},
      {ValueExpr{ValueExpr::Param{3}}, "Param(3)"},
      {ValueExpr{ValueExpr::Subquery(ScalarSubquery{"q", "saved", key})},
       R"(Subquery(ScalarSubquery { column: "q", table: "saved", key: Str("k") }))"},
      {ValueExpr{ValueExpr::Call(CallExpr{"digest", {key, ValueExpr{ValueExpr::Str{"md5"}}}})},
       R"(Call(CallExpr { name: "digest", args: [Str("k"), Str("md5")] }))"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(debug_text(v), expected);
}

}  // namespace structure_form_test
}  // namespace zorvial::lang
