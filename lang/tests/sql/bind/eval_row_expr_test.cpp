// Row expressions evaluated over a row: the function families reached through each node kind,
// the NULL rules (which children are evaluated, which nulls end a call), the argument
// conversions with each kind's name, saturation of the conversions and the refusal of arithmetic
// at both ends of the instant range, and expressions compiled from SQL evaluated over the
// columns they read.
#include "lang/src/sql/bind/eval_row_expr.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/tests/support/json_fixture.h"
#include "lang/src/sql/bind/compile_row_expr.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace eval_row_expr_test {

using Node = CompiledRowExpr;

// Instants are int64 microseconds since 1970, so these two limits are also the ends of the date
// range, from -290308-12-21 to 294247-01-10.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// These builders make compiled nodes directly, without the compiler. That lets a test evaluate
// trees the compiler would refuse, such as date_trunc to Dow, and check that evaluation refuses
// them too. `position` is an index into the row given to eval_row_expr, and the column carries no
// declared type.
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
// False asks for the full instant; true, used directly in a few cases below, gives the date alone:
// 1704169800000000 prints as 2024-01-02T04:30:00Z or as 2024-01-02.
Node iso(Node arg) { return Node::IsoText{false, std::move(arg)}; }
Node to_timestamp(Node arg) { return Node::ToTimestamp{std::move(arg)}; }
Node trunc(DatePart unit, Node arg) { return Node::Trunc{unit, std::move(arg)}; }

// A child that fails when evaluated: lower() of a JSON value.
Node failing() { return str(StrFunc::Lower, {json("[1]")}); }
// A case that expects this text shows that the failing child was evaluated; a case that holds
// failing() and expects Null shows that it was skipped.
constexpr const char* kFailing =
    "parameter: lower takes text and the row holds Json(Array [Number(1)])";
constexpr const char* kOutOfRange = "bigint out of range (SQLSTATE 22003)";

// The value's description, or the error's display.
std::string shown(const Node& expr, const std::vector<RowValue>& row = {}) {
  // Values and errors become one string, so a case can expect either. describe() names the kind as
  // well, which keeps Null apart from Missing and Int(2) apart from Text("2").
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

// Among the text functions, replace with an empty pattern inserts at each boundary, so `ab`
// becomes `-a-b-`; split_part with -1 counts from the end, so `a,b,,c` gives `c`; concat skips a
// null and accepts no arguments at all, giving an empty text. Argument counts are checked at
// evaluation too, since a tree built by hand can hold any number.
TEST(EvalRowExpr, TheFunctionsOfEachFamily) {
  // An offset has to follow the time directly: the space before it is what makes this text no
  // literal.
  const std::string not_a_literal =
      "parameter: `2024-01-02 10:00:00 +01:00` is not an ISO-8601 or Postgres date/time literal: "
      "write YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset";
  // 10:00 at +05:30 is 04:30 UTC, so 1704153600 + 16200 = 1704169800 seconds. Rounding is
  // downward: the day of -1 is -86400000000 and its epoch second is -1. Days of the week count
  // from Sunday as 0, and 1970-01-01 was a Thursday, hence 4. length counts characters, so `héllo`
  // is 5 though it takes 6 bytes. substring from 0 for 3 covers positions 0, 1 and 2, and nothing
  // stands at 0, which leaves `he`. A float without a fraction passes as a whole number: 3.0 does,
  // 3.5 does not.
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
  // Big here and Little above: the byte order rearranges bytes and does not change the length.
  auto ewkb = eval_row_expr(geo(GeoFunc::Kind::AsEwkb, text("POINT(1.5 2)"), ByteOrder::Big), {});
  ASSERT_TRUE(wkb && ewkb);
  // 21 bytes are 1 for the byte order, 4 for the type and 8 for each of the two coordinates; EWKB
  // adds 4 for the SRID, which makes 25. Each byte takes two hex digits, after the two characters
  // of the `\x` prefix.
  EXPECT_EQ(wkb->as_text().size(), 2u + 42u);
  EXPECT_EQ(ewkb->as_text().size(), 2u + 50u);
}

// Null handling differs by node. Nodes with two children run both, so an error on either side
// beats a null on the other; a null then beats a wrong type, so text plus null is Null. A Str node
// works from left to right and stops at its first null, apart from concat, which skips the null
// and goes on to the failing child. Moving a null check earlier or later would change which errors
// are reported.
TEST(EvalRowExpr, NullsAndWhichChildrenAreEvaluated) {
  // Position 0 holds a text, 1 a null, and 2 is past the end. A column past the end is Missing
  // when read alone, and a function over it answers Null, as it does for a stored null.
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
           "row arithmetic (`+`, `-`) takes whole numbers: BIGINT or INTEGER values, a DATE with "
           "a whole number of days, a DATE or TIMESTAMP[TZ] with an INTERVAL, and the row holds "
           "Text(\"a\") (SQLSTATE 42883)"},
          {"days of a fraction", Node::Days{real(1.5)},
           "row arithmetic (`+`, `-`) takes whole numbers: BIGINT or INTEGER values, a DATE with "
           "a whole number of days, a DATE or TIMESTAMP[TZ] with an INTERVAL, and the row holds "
           "Float(1.5) (SQLSTATE 42883)"},
          {"days of null", Node::Days{null()}, "Null"},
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

// The name in an error comes from the node that reads the argument: ToDate reports `to_date(t)`,
// and IsoText, which stands for no function, reports `a declared timestamp`.
TEST(EvalRowExpr, TheDateKindsReadTheirArgumentsUnderTheirNames) {
  auto whole = [](const char* name, const char* value) {
    return std::string("parameter: ") + name + " takes a whole number and the row holds " + value;
  };
  // to_timestamp counts whole seconds, so 1 becomes 1000000 microseconds and 1.5 is refused, not
  // rounded. ToDate and CastDate take a text or an instant and go back to midnight UTC:
  // `2024-01-02T10:00+05:30` is 04:30 UTC on the same day, so 1704153600000000. IsoText takes an
  // instant and does not parse text. `2024-02-30` has the right form but is no day of the
  // calendar.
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

// Truncation, day starts and formatting at both ends of the instant range: every result is the
// nearest representable instant; arithmetic past the range fails instead of storing a limit
// (the sanitizer build checks that nothing overflows).
TEST(EvalRowExpr, ConversionsSaturateAndArithmeticRefusesAtBothLimits) {
  // What kMin prints as. It lies almost 20 hours into its day, so the start of its day, of its
  // hour and even of its second is below the range.
  const std::string smallest = "Text(\"-290308-12-21T19:59:05.224192Z\")";
  const std::string min = "Int(-9223372036854775808)";
  const std::string max = "Int(9223372036854775807)";
  // The largest count of seconds that fits is 9223372036854, giving 9223372036854000000; one more
  // passes the maximum, and to_timestamp returns the maximum. 2^63 as a float is whole but beyond
  // int64, so to_timestamp clamps it and Add refuses it. 0 - min needs 2^63 and fails, while -1 -
  // min is exactly the maximum. Days counts as arithmetic: 106751991 is its largest count, giving
  // 9223372022400000000. In the last case, kMax - 86399999999 plus one day is one past the
  // maximum.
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
      {"add past max", Node::Add{num(kMax), num(1)}, kOutOfRange},
      {"add past min", Node::Add{num(kMin), num(-1)}, kOutOfRange},
      {"add at max", Node::Add{num(kMax - 1), num(1)}, max},
      {"add min and max", Node::Add{num(kMin), num(kMax)}, "Int(-1)"},
      {"sub past min", Node::Sub{num(kMin), num(1)}, kOutOfRange},
      {"sub at min", Node::Sub{num(kMin + 1), num(1)}, min},
      {"sub min from 0", Node::Sub{num(0), num(kMin)}, kOutOfRange},
      {"sub min from -1", Node::Sub{num(-1), num(kMin)}, max},
      {"age past min", Node::Age{num(kMin), num(kMax)}, kOutOfRange},
      {"age past max", Node::Age{num(kMax), num(kMin)}, kOutOfRange},
      {"whole float past max", Node::Add{real(9223372036854775808.0), num(1)}, kOutOfRange},
      {"days past max", Node::Add{num(0), Node(Node::Days{num(kMax / 86400000000 + 1)})},
       kOutOfRange},
      {"days past min", Node::Days{num(kMin / 86400000000 - 1)}, kOutOfRange},
      {"days just inside", Node::Days{num(kMax / 86400000000)}, "Int(9223372022400000000)"},
      {"a date past max by a day", Node::Add{num(kMax - 86399999999), Node(Node::Days{num(1)})},
       kOutOfRange},
  };
  // Below the smallest instant, every unit's start saturates to it.
  for (DatePart unit : {DatePart::Year, DatePart::Month, DatePart::Day, DatePart::Hour,
                        DatePart::Minute, DatePart::Second}) {
    // The start of the second, 19:59:05, is already 224192 microseconds below kMin, so even the
    // finest unit has to clamp.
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
    // `created` and `day` need declared types, because an Int column alone is treated as a number.
    // The other columns have none: the errors tested below call `name` TEXT and `doc` JSONB from
    // their kinds.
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
    // A failed parse, another kind of statement and an assignment of another kind all end in a
    // null `row`. No failure is recorded here; evaluated() puts it into its answer, so the case
    // fails with the SQL in sight.
    const auto* where = update ? std::get_if<UpdateWhereStatement>(&update->value) : nullptr;
    const auto* row =
        where ? std::get_if<AssignValue::Row>(&where->assignments.front().value.value) : nullptr;
    if (row == nullptr) return std::nullopt;
    return row->expression;
  }

  // The value of the row expression `sql` over a row whose columns hold `values` by name.
  std::string evaluated(const std::string& sql,
                        const std::vector<std::pair<std::string, RowValue>>& values) {
    // An error from the compiler and one from evaluation are returned as text in the same way, so
    // an expected string does not show by itself at which of the two steps it arose.
    const std::optional<RowExpr> expr = parsed(sql);
    if (!expr) return "not a row expression: " + sql;
    CompileContext c = context();
    std::vector<std::string> columns;
    auto compiled = compile_row_expr(c, t_, *expr, columns);
    if (!compiled) return compiled.error().display();
    std::vector<RowValue> row;
    // The row is filled in the order the compiler listed the columns, because Column(i) reads
    // position i of this row, not the column's place in the table.
    for (const std::string& column : columns) {
      // Keeps its default when `values` has no entry for the column, which is how a case reads a
      // missing one, such as `doc`.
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
  // `created` is 2024-01-02 04:30 UTC and `day` is midnight of the same date. `loc` is held as a
  // GeoJSON object, while the cases built by hand above pass WKT text; the geometry functions read
  // both.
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
  // age(created, day) is 1704169800000000 - 1704153600000000 = 16200000000, or 4.5 hours in
  // microseconds. `day` prints as a date and `created` as a full instant because the compiler
  // chose the form from the declared type. length(name) is 6, as `Straße` has 6 characters in 7
  // bytes, and upper() makes it longer, since `ß` becomes `SS`.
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
  };
  for (const Row& c : cases) EXPECT_EQ(evaluated(c.sql, row), c.expected) << c.sql;
}

// `+` and `-` by the types of their operands: whole numbers within the 64-bit range, a DATE
// moved by whole days, and at prepare the operands that hold no whole number or no unit.
TEST_F(EvalCompiledRowExpr, ArithmeticByTheTypesOfItsOperands) {
  const std::vector<std::pair<std::string, RowValue>> row = {
      {"name", RowValue::text("x")},
      {"n", RowValue::integer(3)},
      {"created", RowValue::integer(1704169800000000)},
      {"day", RowValue::integer(1704153600000000)},
  };
  // The common end of the errors for an operand that holds no whole number; a case puts the
  // operand and its type in front.
  const std::string takes =
      ", and row arithmetic (`+`, `-`) takes whole numbers: BIGINT or INTEGER values, a DATE "
      "with a whole number of days, a DATE or TIMESTAMP[TZ] with an INTERVAL (SQLSTATE 42883)";
  // The common end of the errors for a number beside an instant or an interval, where nothing says
  // what the number counts.
  const std::string unitless =
      " has no unit: write an interval, such as INTERVAL '1 day' or INTERVAL '40 microseconds' "
      "(SQLSTATE 42883)";
  // A bare integer beside a DATE counts days: 40 * 86400000000 = 3456000000000, added to
  // 1704153600000000, gives 1707609600000000. Beside a BIGINT it is a plain number. `day + n - n`
  // goes three days forward and back. 106751991 days fit in int64 by themselves, but adding them
  // to `day` passes the maximum, so that case compiles and fails when evaluated. The operands
  // without a whole number or a unit are refused by the compiler, before a row is read.
  const std::pair<const char*, std::string> cases[] = {
      {"n + 2.0", "Int(5)"},
      {"n - 9223372036854775807", "Int(-9223372036854775804)"},
      {"n + 9223372036854775807", kOutOfRange},
      {"day + 40", "Int(1707609600000000)"},
      {"40 + day", "Int(1707609600000000)"},
      {"day - 1", "Int(1704067200000000)"},
      {"day + n - n", "Int(1704153600000000)"},
      {"day + interval '1 hour'", "Int(1704157200000000)"},
      {"created - created", "Int(0)"},
      {"day + 106751991", kOutOfRange},
      {"n + 1.5", "`1.5` is DOUBLE PRECISION" + takes},
      {"name + 1", "`name` is TEXT" + takes},
      {"1 - doc", "`doc` is JSONB" + takes},
      {"created + 1", "a bare integer beside `created` (TIMESTAMPTZ)" + unitless},
      {"n - created", "a bare integer beside `created` (TIMESTAMPTZ)" + unitless},
      {"interval '1 day' + n", "a bare integer beside an INTERVAL" + unitless},
      {"age(created, day) - 1", "a bare integer beside `age(created, day)` (INTERVAL)" + unitless},
      {"1 - day",
       "`1 - day`: a DATE cannot be subtracted from a number; write the DATE first "
       "(SQLSTATE 42883)"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(evaluated(sql, row), expected) << sql;
}

// A word of the function table that no `(` follows is a column of that name.
TEST_F(EvalCompiledRowExpr, AFunctionWordWithoutACallIsAColumn) {
  CompileContext c = context();
  // Both columns share their names with functions, so the parser has to tell them apart by the `(`
  // that follows.
  const engine::CollectionId person = table(
      "person",
      {{"age", engine::Kind{engine::Kind::Int}}, {"length", engine::Kind{engine::Kind::Int}}}, {});
  // `age` is 40 and `length` is 2. In `age(age, length)` the first word is the call and the second
  // is the column, so the result is 40 - 2 = 38, the same as for `age - length`.
  const std::pair<const char*, const char*> cases[] = {
      {"age + 1", "Int(41)"},
      {"age - length", "Int(38)"},
      {"age(age, length)", "Int(38)"},
  };
  for (const auto& [sql, expected] : cases) {
    auto update = parse(std::string("UPDATE person SET age = ") + sql + " WHERE age = 40");
    ASSERT_TRUE(update) << sql << ": " << update.error().display();
    const auto* where = std::get_if<UpdateWhereStatement>(&update->value);
    ASSERT_NE(where, nullptr) << sql;
    const auto* assigned = std::get_if<AssignValue::Row>(&where->assignments.front().value.value);
    ASSERT_NE(assigned, nullptr) << sql;
    // New for each case although the context is shared, so that positions start at 0 again and
    // match the values filled in below.
    std::vector<std::string> columns;
    auto compiled = compile_row_expr(c, person, assigned->expression, columns);
    ASSERT_TRUE(compiled) << sql << ": " << compiled.error().display();
    std::vector<RowValue> values;
    for (const std::string& column : columns)
      values.push_back(RowValue::integer(column == "age" ? 40 : 2));
    auto value = eval_row_expr(*compiled, values);
    EXPECT_EQ(value ? value->describe() : value.error().display(), expected) << sql;
  }
}

}  // namespace eval_row_expr_test
}  // namespace zorvial::lang
