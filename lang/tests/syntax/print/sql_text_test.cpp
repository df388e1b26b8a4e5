// The SQL texts of values, clock operands and row expressions. The row expressions come from
// the parser, so a text here is the text of what the dialect really yields.
#include "lang/src/syntax/print/sql_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace sql_text_test {

using testing::parsed_select;
using testing::parsed_value;

// The row expression of `SELECT {item} FROM t`.
std::string rendered_item(std::string_view item) {
  // `+=` groups from the right, so the item is completed first: `age(t)` becomes `age(t) FROM t`,
  // and that is then appended to `SELECT `.
  SelectStatement select = parsed_select(std::string("SELECT ") += std::string(item) += " FROM t");
  // The two fixed texts match no expected text in the table below, so an empty item list or an
  // item of another alternative shows up as a plain mismatch and no null pointer is dereferenced.
  if (select.columns.empty()) return "no item";
  const auto* function = std::get_if<SelectItem::Function>(&select.columns.front().item.value);
  if (function == nullptr) return "not a row expression";
  return render_row_expr(function->expression);
}

TEST(SqlTextTest, ValuesPrintAsWritten) {
  // 9007199254740993 is 2^53 + 1, which no double can hold, so that row passes only when the exact
  // integer is printed. 1e20 is written out in full digits, and a subquery is shortened to
  // `(SELECT ...)`.
  const std::pair<const char*, const char*> cases[] = {
      {"3", "3"},
      {"3.5", "3.5"},
      {"-2.25", "-2.25"},
      {"1e20", "100000000000000000000"},
      {"9007199254740993", "9007199254740993"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"'it''s'", "'it's'"},
      {"NULL", "NULL"},
      {"TRUE", "TRUE"},
      {"FALSE", "FALSE"},
      {"$12", "$12"},
      {"(SELECT c FROM u WHERE _key = 'k')", "(SELECT ...)"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(render_value(parsed_value(value)), expected) << value;
  // Whole numbers held only as floats: converted with saturation, NaN as 0.
  EXPECT_EQ(render_value(ValueExpr::Num{1e30, true, std::nullopt}), "9223372036854775807");
  // -1e30 lies below the int64 range and is clamped to its lowest value.
  EXPECT_EQ(render_value(ValueExpr::Num{-1e30, true, std::nullopt}), "-9223372036854775808");
  EXPECT_EQ(render_value(ValueExpr::Num{std::nan(""), true, std::nullopt}), "0");
  EXPECT_EQ(
      render_value(ValueExpr::Geo(GeoArg{GeoArg::Point{ValueExpr::Null{}, ValueExpr::Null{}}})),
      "<geometry>");
  // An empty argument list still prints its parentheses.
  EXPECT_EQ(render_value(ValueExpr::Call(CallExpr{"gen_random_uuid", {}})), "gen_random_uuid()");
  EXPECT_EQ(
      render_value(ValueExpr::Call(CallExpr{"digest", {ValueExpr::Str{"x"}, ValueExpr::Param{1}}})),
      "digest('x', $1)");
}

TEST(SqlTextTest, ClockOperands) {
  // Offsets are microseconds: 86400000000 is 24 * 3600 * 1000000, one day. The sign selects `-` or
  // `+`, and a zero offset prints no interval at all. INT64_MIN is the edge case, because its
  // magnitude 9223372036854775808 does not fit in an int64.
  const std::pair<TimeOperand, const char*> cases[] = {
      {TimeOperand{TimeOperand::Clock{false, -86'400'000'000}}, "now() - interval 86400000000us"},
      {TimeOperand{TimeOperand::Clock{false, 5}}, "now() + interval 5us"},
      {TimeOperand{TimeOperand::Clock{true, 0}}, "current_date"},
      {TimeOperand{TimeOperand::Clock{true, INT64_MIN}},
       "current_date - interval 9223372036854775808us"},
      {TimeOperand{TimeOperand::Lit{ValueExpr::Str{"2024-01-01"}}}, "'2024-01-01'"},
  };
  for (const auto& [operand, expected] : cases) EXPECT_EQ(render_clock_value(operand), expected);
}

TEST(SqlTextTest, RowExpressionsPrintAsSql) {
  // The text is normalised, not echoed: function names and units become lower case, `||` and
  // interval arithmetic gain parentheses, and '1 hour' becomes 3600 * 1000000 microseconds. The
  // format string of to_char keeps its letter case.
  const std::pair<const char*, const char*> cases[] = {
      {"upper(left(name, 3)) || 'x'", "(upper(left(name, 3)) || 'x')"},
      {"lower(name)", "lower(name)"},
      {"EXTRACT(DOW FROM t)", "EXTRACT(dow FROM t)"},
      {"date_trunc('DAY', t)", "date_trunc('day', t)"},
      {"to_char(t, 'DD/MM/YYYY')", "to_char(t, 'DD/MM/YYYY')"},
      {"age(t)", "age(t)"},
      {"age(t, now())", "age(t, now())"},
      {"t::date", "t::date"},
      {"n::text", "n::text"},
      {"t - interval '1 hour'", "(t - interval 3600000000us)"},
      {"split_part(name, ',', 2)", "split_part(name, ',', 2)"},
      {"ST_AsText(area)", "st_astext(area)"},
  };
  for (const auto& [item, expected] : cases) EXPECT_EQ(rendered_item(item), expected) << item;
}

}  // namespace sql_text_test
}  // namespace zorvial::lang
