// Row expressions evaluated over a row: the function families reached through each node kind,
// the NULL rules (which children are evaluated, which nulls end a call), the argument
// conversions with each kind's name, saturation at both ends of the instant range, and
// expressions compiled from SQL evaluated over the columns they read.
#include "lang/src/compile/row/eval_row_expr.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/tests/support/json_fixture.h"
#include "lang/src/compile/row/compile_row_expr.h"
#include "lang/src/parser/parser.h"
#include "lang/src/parser/statement.h"
#include "lang/tests/compile/compile_fixture.h"

namespace zorvial::lang {
namespace eval_row_expr_test {

using Node = CompiledRowExpr;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

Node col(uint32_t position) { return Node::Column{position, std::nullopt}; }
Node lit(RowValue value) { return Node::Lit{std::move(value)}; }
Node text(const char* value) { return lit(RowValue::text(value)); }
Node num(int64_t value) { return lit(RowValue::integer(value)); }
Node real(double value) { return lit(RowValue::real(value)); }
Node null() { return lit(RowValue::null()); }
Node json(const char* value) { return lit(RowValue::json(engine::testing::json(value))); }
Node str(StrFunc func, std::vector<Node> args) { return Node::Str{func, std::move(args)}; }
Node geo(GeoFunc::Kind kind, Node arg, ByteOrder order = ByteOrder::Little) {
  return Node::Geo{GeoFunc{kind, order, 9}, std::move(arg)};
}
Node iso(Node arg) { return Node::IsoText{false, std::move(arg)}; }
Node to_timestamp(Node arg) { return Node::ToTimestamp{std::move(arg)}; }
Node trunc(DatePart unit, Node arg) { return Node::Trunc{unit, std::move(arg)}; }

// A child that fails when evaluated: lower() of a JSON value.
Node failing() { return str(StrFunc::Lower, {json("[1]")}); }
constexpr const char* kFailing =
    "parameter: lower takes text and the row holds Json(Array [Number(1)])";

// The value's description, or the error's display.
std::string shown(const Node& expr, const std::vector<RowValue>& row = {}) {
  auto value = eval_row_expr(expr, row);
  return value ? value->describe() : value.error().display();
}

struct Case {
  const char* what;
  Node expr;
  std::string expected;
};

void expect_cases(const std::vector<Case>& cases, const std::vector<RowValue>& row = {}) {
  for (const Case& c : cases) EXPECT_EQ(shown(c.expr, row), c.expected) << c.what;
}

TEST(EvalRowExpr, TheFunctionsOfEachFamily) {
  const std::string not_a_literal =
      "parameter: `2024-01-02 10:00:00 +01:00` is not an ISO-8601 or Postgres date/time literal: "
      "write YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset";
  expect_cases({
      {"timestamp text", to_timestamp(text("2024-01-02")), "Int(1704153600000000)"},
      {"offset", to_timestamp(text("2024-01-02T10:00+05:30")), "Int(1704169800000000)"},
      {"space before the offset", to_timestamp(text("2024-01-02 10:00:00 +01:00")), not_a_literal},
      {"format -1", iso(num(-1)), "Text(\"1969-12-31T23:59:59.999999Z\")"},
      {"year -1", iso(to_timestamp(text("-001-01-01"))), "Text(\"-001-01-01T00:00:00Z\")"},
      {"leap second", iso(to_timestamp(text("2024-01-02T23:59:60"))),
       "Text(\"2024-01-03T00:00:00Z\")"},
      {"dow of 0", Node::Extract{DatePart::Dow, num(0)}, "Int(4)"},
      {"epoch of -1", Node::Extract{DatePart::Epoch, num(-1)}, "Int(-1)"},
      {"day of -1", trunc(DatePart::Day, num(-1)), "Int(-86400000000)"},
      {"to_char lower case", Node::ToChar{num(0), "yyyy"},
       "unsupported: to_char(t, 'yyyy'): QL_CONTRACT §4.2 names the templates `YYYY-MM-DD`, "
       "`YYYY-MM`, `YYYY`, `HH24:MI`, `HH24:MI:SS` and `YYYY-MM-DD HH24:MI:SS`; a general "
       "Postgres template is a formatting language with no atomic here"},
      {"to_char", Node::ToChar{num(1704169800000000), "YYYY-MM-DD HH24:MI:SS"},
       "Text(\"2024-01-02 04:30:00\")"},
      {"::text of 2.0", Node::CastText{real(2.0)}, "Text(\"2\")"},
      {"::text of false", Node::CastText{lit(RowValue::boolean(false))}, "Text(\"false\")"},
      {"::text of json", Node::CastText{json("1")},
       "parameter: ::text takes text and the row holds Json(Number(1))"},
      {"whole number 3.5", trunc(DatePart::Hour, real(3.5)),
       "parameter: date_trunc(u, t) takes a whole number and the row holds Float(3.5)"},
      {"whole number 3.0", Node::Add{real(3.0), num(1)}, "Int(4)"},
      {"length", str(StrFunc::Length, {text("héllo")}), "Int(5)"},
      {"substring", str(StrFunc::Substring, {text("hello"), num(0), num(3)}), "Text(\"he\")"},
      {"upper", str(StrFunc::Upper, {text("straße")}), "Text(\"STRASSE\")"},
      {"replace", str(StrFunc::Replace, {text("ab"), text(""), text("-")}), "Text(\"-a-b-\")"},
      {"split_part", str(StrFunc::SplitPart, {text("a,b,,c"), text(","), num(-1)}), "Text(\"c\")"},
      {"concat",
       str(StrFunc::Concat, {text("a"), null(), num(1), lit(RowValue::boolean(true)), real(2.5)}),
       "Text(\"a1true2.5\")"},
      {"concat()", str(StrFunc::Concat, {}), "Text(\"\")"},
      {"lower arity", str(StrFunc::Lower, {text("a"), text("b")}),
       "unsupported: lower() takes 1..=1 arguments and was given 2"},
      {"||", Node::Concat{lit(RowValue::boolean(true)), num(1)}, "Text(\"true1\")"},
      {"st_asbinary", geo(GeoFunc::Kind::AsBinary, text("POINT(1.5 2)")),
       "Text(\"\\\\x0101000000000000000000f83f0000000000000040\")"},
      {"st_asewkb", geo(GeoFunc::Kind::AsEwkb, text("POINT(1.5 2)")),
       "Text(\"\\\\x0101000020e6100000000000000000f83f0000000000000040\")"},
      {"st_x of a line", geo(GeoFunc::Kind::X, text("LINESTRING(0 0,1 1)")),
       "parameter: st_x() takes a Point, as it does in PostGIS"},
      {"st_asgeojson", geo(GeoFunc::Kind::AsGeoJson, text("POINT(1.5 2)")),
       R"(Text("{\"type\":\"Point\",\"coordinates\":[1.5,2]}"))"},
      {"st_srid", geo(GeoFunc::Kind::Srid, text("POINT(1.5 2)")), "Int(4326)"},
  });
  // The binary forms are 21 and 25 bytes.
  auto wkb = eval_row_expr(geo(GeoFunc::Kind::AsBinary, text("POINT(1.5 2)")), {});
  auto ewkb = eval_row_expr(geo(GeoFunc::Kind::AsEwkb, text("POINT(1.5 2)"), ByteOrder::Big), {});
  ASSERT_TRUE(wkb && ewkb);
  EXPECT_EQ(wkb->as_text().size(), 2u + 42u);
  EXPECT_EQ(ewkb->as_text().size(), 2u + 50u);
}

TEST(EvalRowExpr, NullsAndWhichChildrenAreEvaluated) {
  const std::vector<RowValue> row = {RowValue::text("x"), RowValue::null()};
  expect_cases(
      {
          {"a column", col(0), "Text(\"x\")"},
          {"a column past the row", col(2), "Missing"},
          {"a function of a missing column", Node::Extract{DatePart::Year, col(2)}, "Null"},
          {"a function of a null column", str(StrFunc::Upper, {col(1)}), "Null"},
          {"micros", Node::Micros{-7}, "Int(-7)"},
          // Two-child nodes evaluate both sides before they look for a null.
          {"|| null, failing", Node::Concat{col(1), failing()}, kFailing},
          {"age failing, null", Node::Age{failing(), col(1)}, kFailing},
          {"add null, failing", Node::Add{null(), failing()}, kFailing},
          {"sub failing, null", Node::Sub{failing(), col(2)}, kFailing},
          {"|| null, text", Node::Concat{col(0), col(1)}, "Null"},
          // A null operand wins over the other operand's type.
          {"add text, null", Node::Add{text("x"), null()}, "Null"},
          {"left operand reported first", Node::Sub{text("a"), lit(RowValue::boolean(true))},
           "parameter: date arithmetic takes a whole number and the row holds Text(\"a\")"},
          {"right operand", Node::Age{num(1), text("b")},
           "parameter: age(a, b) takes a whole number and the row holds Text(\"b\")"},
          {"|| json", Node::Concat{text("a"), json("{}")},
           "parameter: || takes text and the row holds Json(Object {})"},
          // A text function stops at its first null argument, before its arity is checked and
          // without evaluating the rest.
          {"lower(null)", str(StrFunc::Lower, {null()}), "Null"},
          {"lower(null, 'x')", str(StrFunc::Lower, {null(), text("x")}), "Null"},
          {"lower(null, failing)", str(StrFunc::Lower, {col(2), failing()}), "Null"},
          {"lower(failing, null)", str(StrFunc::Lower, {failing(), null()}), kFailing},
          {"concat(null)", str(StrFunc::Concat, {null()}), "Text(\"\")"},
          {"concat(failing, null)", str(StrFunc::Concat, {null(), failing()}), kFailing},
          {"geometry of null", geo(GeoFunc::Kind::X, col(1)), "Null"},
          {"geometry of a bool", geo(GeoFunc::Kind::X, lit(RowValue::boolean(true))),
           "parameter: st_x() takes a geometry and the row holds Bool(true)"},
          {"to_date of null", Node::CastDate{col(1)}, "Null"},
      },
      row);
}

TEST(EvalRowExpr, TheDateKindsReadTheirArgumentsUnderTheirNames) {
  auto whole = [](const char* name, const char* value) {
    return std::string("parameter: ") + name + " takes a whole number and the row holds " + value;
  };
  expect_cases({
      {"extract", Node::Extract{DatePart::Year, text("2024")},
       whole("EXTRACT(... FROM t)", "Text(\"2024\")")},
      {"to_char", Node::ToChar{real(0.5), "YYYY"}, whole("to_char(t, f)", "Float(0.5)")},
      {"to_timestamp of 1", to_timestamp(num(1)), "Int(1000000)"},
      {"to_timestamp of 1.5", to_timestamp(real(1.5)),
       whole("to_timestamp(seconds)", "Float(1.5)")},
      {"to_timestamp of a bool", to_timestamp(lit(RowValue::boolean(true))),
       whole("to_timestamp(seconds)", "Bool(true)")},
      {"to_date of a text", Node::ToDate{text("2024-01-02T10:00+05:30")}, "Int(1704153600000000)"},
      {"::date of an instant", Node::CastDate{num(1704169800000000)}, "Int(1704153600000000)"},
      {"::date of -1", Node::CastDate{num(-1)}, "Int(-86400000000)"},
      {"to_date of json", Node::ToDate{json("1")}, whole("to_date(t)", "Json(Number(1))")},
      {"::date of a bad text", Node::CastDate{text("2024-02-30")},
       "parameter: `2024-02-30` is not an ISO-8601 or Postgres date/time literal: write "
       "YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset"},
      {"date text", Node::IsoText{true, num(1704169800000000)}, "Text(\"2024-01-02\")"},
      {"declared timestamp of text", iso(text("2024-01-02")),
       whole("a declared timestamp", "Text(\"2024-01-02\")")},
      {"dow is no truncation unit", trunc(DatePart::Dow, num(0)),
       "unsupported: date_trunc('dow', t): `dow` is an EXTRACT field, not a truncation unit"},
      {"month", iso(trunc(DatePart::Month, to_timestamp(text("2024-03-05T10:11:12Z")))),
       "Text(\"2024-03-01T00:00:00Z\")"},
      {"year before 1970", iso(trunc(DatePart::Year, num(-1))), "Text(\"1969-01-01T00:00:00Z\")"},
      {"interval", Node::Sub{to_timestamp(text("2024-01-02")), Node(Node::Micros{86400000000})},
       "Int(1704067200000000)"},
  });
}

// Truncation, day starts, formatting and arithmetic at both ends of the instant range: every
// result is the nearest representable instant, and nothing overflows (the sanitizer build
// checks the arithmetic).
TEST(EvalRowExpr, DatesSaturateAtBothLimits) {
  const std::string smallest = "Text(\"-290308-12-21T19:59:05.224192Z\")";
  const std::string min = "Int(-9223372036854775808)";
  const std::string max = "Int(9223372036854775807)";
  std::vector<Case> cases = {
      {"year at max", iso(trunc(DatePart::Year, num(kMax))), "Text(\"294247-01-01T00:00:00Z\")"},
      {"month at max", iso(trunc(DatePart::Month, num(kMax))), "Text(\"294247-01-01T00:00:00Z\")"},
      {"day at max", iso(trunc(DatePart::Day, num(kMax))), "Text(\"294247-01-10T00:00:00Z\")"},
      {"hour at max", iso(trunc(DatePart::Hour, num(kMax))), "Text(\"294247-01-10T04:00:00Z\")"},
      {"minute at max", iso(trunc(DatePart::Minute, num(kMax))),
       "Text(\"294247-01-10T04:00:00Z\")"},
      {"second at max", iso(trunc(DatePart::Second, num(kMax))),
       "Text(\"294247-01-10T04:00:54Z\")"},
      {"to_date at max", iso(Node::ToDate{num(kMax)}), "Text(\"294247-01-10T00:00:00Z\")"},
      {"::date at max", iso(Node::CastDate{num(kMax)}), "Text(\"294247-01-10T00:00:00Z\")"},
      {"to_date at min", Node::ToDate{num(kMin)}, min},
      {"::date at min", Node::CastDate{num(kMin)}, min},
      {"::date of the first whole day", iso(Node::CastDate{num(kMin + 86400000000 * 2)}),
       "Text(\"-290308-12-23T00:00:00Z\")"},
      {"format at max", iso(num(kMax)), "Text(\"294247-01-10T04:00:54.775807Z\")"},
      {"format at min", iso(num(kMin)), smallest},
      {"date text at min", Node::IsoText{true, num(kMin)}, "Text(\"-290308-12-21\")"},
      {"date text at max", Node::IsoText{true, num(kMax)}, "Text(\"294247-01-10\")"},
      {"year of min", Node::Extract{DatePart::Year, num(kMin)}, "Int(-290308)"},
      {"year of max", Node::Extract{DatePart::Year, num(kMax)}, "Int(294247)"},
      {"dow of min", Node::Extract{DatePart::Dow, num(kMin)}, "Int(0)"},
      {"epoch of min", Node::Extract{DatePart::Epoch, num(kMin)}, "Int(-9223372036855)"},
      {"to_char at min", Node::ToChar{num(kMin), "YYYY-MM-DD HH24:MI:SS"},
       "Text(\"-290308-12-21 19:59:05\")"},
      {"to_timestamp of max", to_timestamp(num(kMax)), max},
      {"to_timestamp of min", to_timestamp(num(kMin)), min},
      {"to_timestamp of 2^63 as a float", to_timestamp(real(9223372036854775808.0)), max},
      {"to_timestamp just past", to_timestamp(num(kMax / 1000000 + 1)), max},
      {"to_timestamp just inside", to_timestamp(num(kMax / 1000000)), "Int(9223372036854000000)"},
      {"add past max", Node::Add{num(kMax), num(1)}, max},
      {"add past min", Node::Add{num(kMin), num(-1)}, min},
      {"add min and max", Node::Add{num(kMin), num(kMax)}, "Int(-1)"},
      {"sub past min", Node::Sub{num(kMin), num(1)}, min},
      {"sub min from 0", Node::Sub{num(0), num(kMin)}, max},
      {"age past min", Node::Age{num(kMin), num(kMax)}, min},
      {"age past max", Node::Age{num(kMax), num(kMin)}, max},
  };
  // Below the smallest instant, every unit's start saturates to it.
  for (DatePart unit : {DatePart::Year, DatePart::Month, DatePart::Day, DatePart::Hour,
                        DatePart::Minute, DatePart::Second}) {
    cases.push_back({date_part_lower_name(unit), trunc(unit, num(kMin)), min});
    cases.push_back({date_part_lower_name(unit), iso(trunc(unit, num(kMin))), smallest});
  }
  expect_cases(cases);
}

// Compiled from the SQL a select list holds, then evaluated over the row of the columns read.
class EvalCompiledRowExpr : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    t_ = table("t",
               {{"name", Kind{Kind::Text}},
                {"n", Kind{Kind::Int}},
                {"created", Kind{Kind::Int}},
                {"day", Kind{Kind::Int}},
                {"loc", Kind{Kind::Point}},
                {"doc", Kind{Kind::Json}}},
               {{"created", "TIMESTAMPTZ"}, {"day", "DATE"}});
  }

  // The row expression `sql` as the parser yields it: the select item of `SELECT {sql} FROM
  // t`, or else (arithmetic over a column is no select item) the value of `UPDATE t SET n =
  // {sql} WHERE n = 1`; nothing when it is neither.
  static std::optional<RowExpr> parsed(const std::string& sql) {
    auto select = parse("SELECT " + sql + " FROM t");
    if (select && select->tag() == Statement::Tag::Select) {
      const SelectItem& item = select->as_select().columns.front().item;
      if (const auto* function = std::get_if<SelectItem::Function>(&item.value))
        return function->expression;
    }
    auto update = parse("UPDATE t SET n = " + sql + " WHERE n = 1");
    const auto* where = update ? std::get_if<UpdateWhereStatement>(&update->value) : nullptr;
    const auto* row =
        where ? std::get_if<AssignValue::Row>(&where->assignments.front().value.value) : nullptr;
    if (row == nullptr) return std::nullopt;
    return row->expression;
  }

  // The value of the row expression `sql` over a row whose columns hold `values` by name.
  std::string evaluated(const std::string& sql,
                        const std::vector<std::pair<std::string, RowValue>>& values) {
    const std::optional<RowExpr> expr = parsed(sql);
    if (!expr) return "not a row expression: " + sql;
    CompileContext c = context();
    std::vector<std::string> columns;
    auto compiled = compile_row_expr(c, t_, *expr, columns);
    if (!compiled) return compiled.error().display();
    std::vector<RowValue> row;
    for (const std::string& column : columns) {
      RowValue value;
      for (const auto& [name, held] : values)
        if (name == column) value = held;
      row.push_back(std::move(value));
    }
    auto value = eval_row_expr(*compiled, row);
    return value ? value->describe() : value.error().display();
  }

  engine::CollectionId t_;
};

TEST_F(EvalCompiledRowExpr, SelectItemsOverTheColumnsTheyRead) {
  const std::vector<std::pair<std::string, RowValue>> row = {
      {"name", RowValue::text("Straße")},
      {"n", RowValue::integer(3)},
      {"created", RowValue::integer(1704169800000000)},
      {"day", RowValue::integer(1704153600000000)},
      {"loc", RowValue::json(engine::testing::json(R"({"type":"Point","coordinates":[1.5,2]})"))},
  };
  struct Row {
    const char* sql;
    const char* expected;
  };
  const Row cases[] = {
      {"upper(name) || n", "Text(\"STRASSE3\")"},
      {"lower(name)", "Text(\"straße\")"},
      {"name || ' ' || created", "Text(\"Straße 2024-01-02T04:30:00Z\")"},
      {"day::text", "Text(\"2024-01-02\")"},
      {"concat(day, '/', doc)", "Text(\"2024-01-02/\")"},  // doc is missing
      {"EXTRACT(hour FROM created)", "Int(4)"},
      {"date_trunc('day', created)", "Int(1704153600000000)"},
      {"created::date", "Int(1704153600000000)"},
      {"age(created, day)", "Int(16200000000)"},
      {"created + interval '1 day'", "Int(1704256200000000)"},
      {"to_char(created, 'HH24:MI')", "Text(\"04:30\")"},
      {"length(name)", "Int(6)"},
      {"st_astext(loc)", "Text(\"POINT(1.5 2)\")"},
      {"st_x(loc)", "Float(1.5)"},
      {"upper(doc)", "Null"},
      {"n + 1.5", "parameter: date arithmetic takes a whole number and the row holds Float(1.5)"},
  };
  for (const Row& c : cases) EXPECT_EQ(evaluated(c.sql, row), c.expected) << c.sql;
}

}  // namespace eval_row_expr_test
}  // namespace zorvial::lang
