/*
 * Checks how a result row becomes a JSON object, with column names as keys and row values as
 * members. Each test builds a row through row_text and compares the serialized text, so number
 * formatting, escaping and member order are covered together. Cases run from single values to
 * mismatched list lengths and repeated column names.
 */
#include "lang/src/base/row_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"

namespace zorvial::lang {
namespace row_json_test {

std::string row_text(std::vector<std::string> columns, std::vector<RowValue> values) {
  return engine::to_json_text(row_json(columns, values));
}

TEST(RowJson, EachValueKindHasItsJsonForm) {
  struct Case {
    RowValue value;
    std::string row;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Missing adds no member, while Null adds one holding null. Reals keep a fraction or exponent,
  // so 1.0 stays apart from the integer 1, and NaN and the infinities become null because JSON has
  // no number for them. An id is written as a string, collection before sequence.
  const Case cases[] = {
      {RowValue::missing(), "{}"},
      {RowValue::null(), R"({"v":null})"},
      {RowValue::boolean(false), R"({"v":false})"},
      {RowValue::integer(1), R"({"v":1})"},
      {RowValue::integer(std::numeric_limits<int64_t>::min()), R"({"v":-9223372036854775808})"},
      {RowValue::real(1.0), R"({"v":1.0})"},
      {RowValue::real(-0.0), R"({"v":-0.0})"},
      {RowValue::real(1.8446744073709552e19), R"({"v":1.8446744073709552e19})"},
      {RowValue::real(std::numeric_limits<double>::quiet_NaN()), R"({"v":null})"},
      {RowValue::real(inf), R"({"v":null})"},
      {RowValue::real(-inf), R"({"v":null})"},
      {RowValue::text("a\"é\n"), R"({"v":"a\"é\n"})"},
      {RowValue::json(
           engine::JsonValue::object({{"b", 1}, {"a", engine::JsonValue::array({2.5})}})),
       R"({"v":{"a":[2.5],"b":1}})"},
      {RowValue::id({engine::CollectionId{3}, 42}), R"({"v":"3:42"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row_text({"v"}, {c.value}), c.row) << c.value.describe();
  }
}

TEST(RowJson, MembersComeInByteOrderAndPairUpToTheShorterList) {
  // Upper-case B is byte 0x42 and sorts before a at 0x61; "a" precedes "ab" because it is its
  // prefix.
  EXPECT_EQ(row_text({"b", "a", "B", "ab"}, {RowValue::integer(1), RowValue::integer(2),
                                             RowValue::integer(3), RowValue::integer(4)}),
            R"({"B":3,"a":2,"ab":4,"b":1})");
  // Surplus columns get no member, not even null, and surplus values are dropped.
  EXPECT_EQ(row_text({"a", "b", "c"}, {RowValue::integer(1)}), R"({"a":1})");
  EXPECT_EQ(row_text({"a"}, {RowValue::integer(1), RowValue::integer(2)}), R"({"a":1})");
}

TEST(RowJson, ALaterColumnOfTheSameNameReplacesTheEarlier) {
  EXPECT_EQ(row_text({"x", "x"}, {RowValue::integer(1), RowValue::text("y")}), R"({"x":"y"})");
  // A Missing later value leaves the earlier one standing: it adds nothing.
  EXPECT_EQ(row_text({"x", "x"}, {RowValue::integer(1), RowValue::missing()}), R"({"x":1})");
}

}  // namespace row_json_test
}  // namespace zorvial::lang
