/*
 * Checks JSON equality by value: numbers compare across signed, unsigned and floating types,
 * arrays in order, and objects regardless of member order. The number table builds its values
 * directly so that each keeps a chosen numeric type, while the other tests parse text through a
 * helper. Each mismatch is reported with both operands.
 */
#include "core/engine/src/query/filter/json_equality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/engine/src/json/json_text.h"

namespace zorvial::engine {
namespace json_equality_test {

// A text that does not parse is recorded as a failure without ending the test, and a default value
// stands in so that the remaining cases still run.
JsonValue json(std::string_view text) {
  auto parsed = parse_json_text(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().display();
  return parsed ? std::move(*parsed) : JsonValue();
}

TEST(JsonValueEq, NumbersByValue) {
  // 2^64 is one more than the largest uint64. Converting that integer to double rounds it up to
  // 2^64, so a comparison made in double would wrongly call the two equal.
  const double two_to_64 = 18446744073709551616.0;
  // The cases sit where conversion loses information. The unsigned maximum and -1 share the same
  // 64 bits, and -9223372036854777856 is the next double below -2^63. No tolerance is applied, so
  // 0.1 + 0.2 differs from 0.3.
  struct Case {
    JsonValue a, b;
    bool equal;
  } cases[] = {
      {JsonValue(1), JsonValue(1.0), true},
      {JsonValue(1.0), JsonValue(1), true},
      {JsonValue(1.5), JsonValue(1), false},
      {JsonValue(1.5), JsonValue(2), false},
      {JsonValue(-0.0), JsonValue(0.0), true},
      {JsonValue(0.0), JsonValue(-0.0), true},
      {JsonValue(-0.0), JsonValue(0), true},
      {JsonValue(0), JsonValue(-0.0), true},
      {JsonValue(std::numeric_limits<uint64_t>::max()),
       JsonValue(std::numeric_limits<uint64_t>::max()), true},
      {JsonValue(std::numeric_limits<uint64_t>::max()), JsonValue(int64_t{-1}), false},
      {JsonValue(two_to_64), JsonValue(std::numeric_limits<uint64_t>::max()), false},
      {JsonValue(two_to_64), JsonValue(int64_t{0}), false},
      {JsonValue(std::numeric_limits<int64_t>::min()), JsonValue(-9223372036854775808.0), true},
      {JsonValue(-9223372036854775808.0), JsonValue(std::numeric_limits<int64_t>::min()), true},
      {JsonValue(9223372036854775808.0), JsonValue(uint64_t{9223372036854775808u}), true},
      {JsonValue(-9223372036854777856.0), JsonValue(std::numeric_limits<int64_t>::min()), false},
      {JsonValue(int64_t{7}), JsonValue(uint64_t{7}), true},
      {JsonValue(0.1 + 0.2), JsonValue(0.3), false},
      {JsonValue(2.5), JsonValue(2.5), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json_value_eq(c.a, c.b), c.equal) << to_json_text(c.a) << " vs " << to_json_text(c.b);
}

TEST(JsonValueEq, KindsAndContainers) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"null", "null", true},
      {"null", "false", false},
      {"null", "0", false},
      {"\"1\"", "1", false},
      {"\"ab\"", "\"ab\"", true},
      {"\"ab\"", "\"abc\"", false},
      {"true", "true", true},
      {"true", "false", false},
      {"[1, 2]", "[1, 2]", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1, 2]", "[1, 2, 3]", false},
      {"[1, [2.0, {\"a\": -0.0}]]", "[1.0, [2, {\"a\": 0}]]", true},
      {"{\"a\": 1, \"b\": [true]}", "{\"b\": [true], \"a\": 1.0}", true},
      {"{\"a\": 1}", "{\"a\": 1, \"b\": 2}", false},
      {"{\"a\": 1, \"b\": 2}", "{\"a\": 1, \"c\": 2}", false},
      {"{\"a\": {}}", "{\"a\": []}", false},
      {"[]", "{}", false},
      {"[[]]", "[[], []]", false},
  };
  for (const Case& c : cases) {
    // Both directions are tested, which catches a comparison that accepts an object whose members
    // are merely contained in the other.
    EXPECT_EQ(json_value_eq(json(c.a), json(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_value_eq(json(c.b), json(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

// The deepest values the JSON text reader takes (rows hold binary JSON, which stops at 64
// levels): nesting is walked without recursion, to the last level.
TEST(JsonValueEq, DeepNesting) {
  // Wraps the leaf in depth arrays: depth 2 with leaf 1 gives [[1]].
  auto nested = [](size_t depth, const char* leaf) {
    std::string text(depth, '[');
    text += leaf;
    text += std::string(depth, ']');
    return text;
  };
  // One level below the reader's limit, so the texts still parse.
  const size_t depth = kJsonTextMaxDepth - 1;
  JsonValue a = json(nested(depth, "1"));
  EXPECT_TRUE(json_value_eq(a, json(nested(depth, "1.0"))));
  EXPECT_FALSE(json_value_eq(a, json(nested(depth, "2"))));
  // The leaf is itself an array, so depth - 1 wrappers plus one give the same nesting as a. The
  // difference is the innermost length, 2 against 1, and is found only at the bottom.
  EXPECT_FALSE(json_value_eq(a, json(nested(depth - 1, "[1, 1]"))));
}

}  // namespace json_equality_test
}  // namespace zorvial::engine
