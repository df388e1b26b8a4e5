// Edge property predicates: each literal kind against each JSON kind, the operators, and the
// pairings that fail whatever the operator.
#include "core/engine/src/query/graph/edge_predicates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zorvial::engine::testing {
namespace edge_predicates_test {

EdgeCondition condition(std::string property, EdgeLiteral literal, uint8_t op) {
  return EdgeCondition{std::move(property), std::move(literal), op};
}
EdgeLiteral boolean(bool v) { return {EdgeLiteral::Kind::Bool, v, 0, 0, {}}; }
EdgeLiteral integer(int64_t v) { return {EdgeLiteral::Kind::Int, false, v, 0, {}}; }
EdgeLiteral real(double v) { return {EdgeLiteral::Kind::Real, false, 0, v, {}}; }
EdgeLiteral text(std::string v) { return {EdgeLiteral::Kind::Text, false, 0, 0, std::move(v)}; }

constexpr uint8_t kEq = 0, kNe = 1, kLt = 2, kLe = 3, kGt = 4, kGe = 5;

TEST(EdgePredicatesTest, EachLiteralAgainstEachValue) {
  const JsonValue properties = JsonValue::object({
      {"real", JsonValue(3.0)},
      {"int", JsonValue(int64_t{3})},
      {"big", JsonValue(std::numeric_limits<uint64_t>::max())},
      {"text", JsonValue("abc")},
      {"flag", JsonValue(true)},
      {"none", JsonValue()},
  });
  struct Case {
    EdgeCondition condition;
    bool holds;
  };
  const std::vector<Case> cases = {
      {condition("real", integer(3), kEq), true},  // an integer literal against 3.0
      {condition("int", integer(3), kLe), true},
      {condition("int", integer(4), kLt), true},
      {condition("int", integer(3), kNe), false},
      {condition("int", real(2.5), kGt), true},  // a float literal against an integer
      {condition("int", real(3.0), kEq), true},
      {condition("big", integer(-1), kGt), true},  // above i64: compared as doubles
      {condition("big", integer(-1), kEq), false},
      {condition("text", text("abc"), kEq), true},
      {condition("text", text("ab"), kGt), true},  // a proper prefix sorts first
      {condition("text", text("abd"), kGe), false},
      {condition("int", text("3"), kNe), false},    // text against a number: no pairing
      {condition("text", integer(3), kNe), false},  // a number against a string
      {condition("flag", boolean(true), kEq), true},
      {condition("flag", EdgeLiteral{}, kGt), true},  // no payload: false, and true > false
      {condition("flag", integer(1), kEq), false},
      {condition("none", boolean(false), kNe), false},  // null fails even "not equal"
      {condition("missing", integer(1), kNe), false},
      {condition("int", integer(3), 6), false},  // an unknown operator
  };
  for (const Case& c : cases) {
    std::vector<EdgeCondition> conditions{c.condition};
    auto predicates = compile_edge_predicates(conditions);
    EXPECT_EQ(edge_properties_match(properties, predicates), c.holds)
        << c.condition.property << " op " << int(c.condition.comparison);
  }
}

TEST(EdgePredicatesTest, EveryConditionMustHoldAndNoneIsVacuous) {
  const JsonValue properties = JsonValue::object({{"w", JsonValue(int64_t{2})}});
  std::vector<EdgeCondition> both{condition("w", integer(1), kGt), condition("w", integer(2), kLt)};
  EXPECT_FALSE(edge_properties_match(properties, compile_edge_predicates(both)));
  both[1] = condition("w", integer(2), kLe);
  EXPECT_TRUE(edge_properties_match(properties, compile_edge_predicates(both)));

  EXPECT_TRUE(edge_properties_match(JsonValue(int64_t{5}), {}));
  std::vector<EdgeCondition> one{condition("w", integer(2), kEq)};
  EXPECT_FALSE(edge_properties_match(JsonValue::array({}), compile_edge_predicates(one)));
}

}  // namespace edge_predicates_test
}  // namespace zorvial::engine::testing
