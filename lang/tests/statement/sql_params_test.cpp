/*
 * Checks the JSON-to-parameter mapping through `params_from_text`, comparing whole ParamValue
 * lists, so both the chosen type and the held value must agree.
 */
#include "lang/tests/statement/sql_params.h"

#include <gtest/gtest.h>

namespace zorvial::lang::testing {
namespace sql_params_test {

TEST(SqlParams, JsonValuesBecomeTheParametersTheCallsBind) {
  auto params = params_from_text(
      R"([null, true, -5, 9223372036854775808, 2.5, "x", [1, 2.5], [], [1, "a"], {"a": 1}])");
  ASSERT_TRUE(params) << params.error();
  ASSERT_EQ(params->size(), 10u);
  // In the order of the text above. 9223372036854775808 is 2^63, one past the largest signed
  // 64-bit integer, so it comes back as Float rather than Int.
  const std::vector<ParamValue> expected = {
      {ParamValue::Null{}},
      {ParamValue::Bool{true}},
      {ParamValue::Int{-5}},
      {ParamValue::Float{9223372036854775808.0}},
      {ParamValue::Float{2.5}},
      {ParamValue::Text{"x"}},
      {ParamValue::Vector{{1.0f, 2.5f}}},
      {ParamValue::Json{engine::JsonValue(engine::JsonArray{})}},
      {ParamValue::Json{engine::JsonValue::array({1, "a"})}},
      {ParamValue::Json{engine::JsonValue::object({{"a", 1}})}},
  };
  EXPECT_EQ(*params, expected);
}

TEST(SqlParams, OneValueIsOneParameterAndEmptyTextNone) {
  auto one = params_from_text(R"("a")");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector<ParamValue>{{ParamValue::Text{"a"}}}));
  auto none = params_from_text("  \t");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The cut-off array is not blank, so it reaches the parser and comes back as an error.
  EXPECT_FALSE(params_from_text("[1,"));
}

}  // namespace sql_params_test
}  // namespace zorvial::lang::testing
