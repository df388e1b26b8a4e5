/*
 * Pins the byte counts computed for JSON documents, single values and whole rows. value_bytes
 * gives only what a value holds beyond its fixed 72 bytes, which value_total_bytes and row_bytes
 * add. Path steps are tracked in a SeenSteps set, so steps shared between paths count once for
 * each set.
 */
#include "core/engine/src/query/gql/value/value_bytes.h"

#include <gtest/gtest.h>

#include "core/engine/tests/query/gql/value/value_builders.h"

namespace zorvial::engine::value_bytes_test {

using namespace gql_value_builders;

TEST(ValueBytesTest, JsonBytes) {
  EXPECT_EQ(json_bytes(json_of("null")), 32u);
  EXPECT_EQ(json_bytes(json_of("\"abcd\"")), 36u);
  EXPECT_EQ(json_bytes(json_of("[1,\"xy\"]")), 32u + 32u + 34u);
  // Per member: the name, 24 and the value.
  EXPECT_EQ(json_bytes(json_of("{\"ab\":[],\"c\":\"z\"}")), 32u + (2 + 24 + 32) + (1 + 24 + 33));
}

TEST(ValueBytesTest, ValueBytes) {
  EdgeRef bagged = edge_ref(entity(1, 1), entity(1, 2), 1);
  bagged.bag = std::make_shared<const JsonValue>(json_of("{\"w\":1}"));  // 32 + 1 + 24 + 32
  // Held data costs 16 plus its content, here 16 + 89 = 105. In the same way the text "abc" is 16
  // + 3 = 19 and three floats are 16 + 12 = 28.
  const uint64_t bag = 16 + 89;
  struct Case {
    GqlValue value;
    uint64_t bytes;
  };
  // A list adds 72 for each item on top of what the item holds. The nested case is 16 for the
  // list, 144 for two items, 17 for the text and 88 for the inner list, 265 in all.
  const Case cases[] = {
      {GqlValue::null(), 0},
      {GqlValue::boolean(true), 0},
      {GqlValue::integer(1), 0},
      {GqlValue::real(1.5), 0},
      {GqlValue::node(entity(1, 1)), 0},
      {GqlValue::text("abc"), 19},
      {GqlValue::bytes({1, 2}), 18},
      {GqlValue::vector({1.0f, 2.0f, 3.0f}), 28},
      {GqlValue::json(json_of("\"ab\"")), 16 + 34},
      {GqlValue::geo(json_of("[]")), 16 + 32},
      {GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 1)), 0},
      {GqlValue::edge(bagged), bag},
      {GqlValue::path(Step::start(NodeRef{entity(1, 1)})), 112},
      {GqlValue::path(path_of(entity(1, 1), {{bagged, true, entity(1, 2)}})), 224 + bag},
      {list_of({}), 16},
      {list_of({GqlValue::text("a"), list_of({GqlValue::integer(1)})}, GqlType()),
       16 + 2 * 72 + 17 + (16 + 72)},
  };
  for (const Case& c : cases) {
    SeenSteps seen;
    EXPECT_EQ(value_bytes(c.value, seen), c.bytes) << kernel::debug_string(c.value);
    EXPECT_EQ(value_total_bytes(c.value), 72 + c.bytes) << kernel::debug_string(c.value);
  }
}

TEST(ValueBytesTest, SharedStepsCountOncePerSeenSet) {
  const StepPtr prefix = chain_path(2);  // 3 steps
  const GqlValue a = GqlValue::path(
      Step::extend(prefix, edge_ref(entity(1, 2), entity(1, 3), 7), true, NodeRef{entity(1, 3)}));
  const GqlValue b = GqlValue::path(
      Step::extend(prefix, edge_ref(entity(1, 2), entity(1, 4), 8), true, NodeRef{entity(1, 4)}));
  EXPECT_EQ(value_total_bytes(a), 72u + 4 * 112);
  // One row: the prefix once; a list of both paths the same way.
  EXPECT_EQ(row_bytes(GqlRow{a, b, a}), 3 * 72u + 5 * 112);
  EXPECT_EQ(row_bytes(GqlRow{list_of({a, b}, GqlType(GqlType::Kind::Path))}),
            72u + 16 + 2 * 72 + 5 * 112);
  // Keeping one set over several calls makes the results depend on their order: a pays for 4
  // steps, b only for its own last one, and a again for none.
  SeenSteps seen;
  EXPECT_EQ(value_bytes(a, seen), 4u * 112);
  EXPECT_EQ(value_bytes(b, seen), 112u);
  EXPECT_EQ(value_bytes(a, seen), 0u);
  EXPECT_EQ(row_bytes(GqlRow{}), 0u);
}

}  // namespace zorvial::engine::value_bytes_test
