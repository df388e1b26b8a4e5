/*
 * Checks fold_horizontal, which folds the items of one list into a count, sum, average, least,
 * greatest or gathered list, and build_list_value, which makes a list value from separate items.
 * Tables and single cases fix the treatment of null, empty and mixed lists, and a loop over random
 * lists compares the folds with a plain recomputation. The fold evaluates an argument for each
 * item through a callback, which in most of these tests returns the item itself. The two differ on
 * mixed numbers: gathering leaves items as they are, while building converts them.
 */
#include "lang/src/functions/gql/horizontal_aggregates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lang/tests/functions/gql/scalar_expect.h"

namespace zorvial::lang::horizontal_aggregates_test {

using engine::GqlType;
using engine::GqlValue;
using testing::answers;
using testing::fails_with;
using testing::same_gql_value;

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

GqlValue I(int64_t i) { return GqlValue::integer(i); }
GqlValue F(double d) { return GqlValue::real(d); }
GqlValue T(const char* s) { return GqlValue::text(s); }
GqlValue N() { return GqlValue::null(); }

// kMin and kMax are function numbers here, not integer limits, which is why the highest bigint is
// called kI64Max in this namespace. The order has to match the numbering in fold_horizontal.
enum : uint8_t { kCount, kSum, kAvg, kMin, kMax, kArrayAgg };

// Passing GqlType() names no element type, so the items can be of mixed kinds and can include
// nulls.
GqlValue list_of(std::vector<GqlValue> items) {
  auto list = GqlValue::list(std::move(items), GqlType());
  if (!list) ADD_FAILURE() << "list refused";
  return list ? std::move(*list) : GqlValue::null();
}

// The fold over a list, the argument being the item itself.
EvalResult<GqlValue> fold(uint8_t function, const GqlValue& folded, bool distinct = false) {
  // The callback hands back each item unchanged, so the result depends on the fold alone.
  return fold_horizontal(function, distinct, folded,
                         [](const GqlValue& item) -> EvalResult<GqlValue> { return item; });
}

::testing::AssertionResult folds_to(const EvalResult<GqlValue>& result, const GqlValue& expected) {
  if (!result) {
    // The error may be a language error or an engine error, and only the first kind has a text to
    // show here.
    const auto* language = std::get_if<QlError>(&result.error().error);
    return ::testing::AssertionFailure()
           << "error: " << (language ? language->display() : std::string("engine"));
  }
  return same_gql_value(*result, expected);
}

::testing::AssertionResult fold_fails_with(const EvalResult<GqlValue>& result, const char* code,
                                           const std::string& message) {
  if (result) return ::testing::AssertionFailure() << "answered instead of failing";
  const auto* language = std::get_if<QlError>(&result.error().error);
  if (!language) return ::testing::AssertionFailure() << "an engine error";
  // Wrapped again as a plain language result, the form fails_with is given in the other tests.
  QlResult<GqlValue> as_language = std::unexpected(*language);
  return fails_with(as_language, code, message);
}

TEST(GqlHorizontalAggregateTest, Folds) {
  GqlValue empty = list_of({});
  struct Case {
    uint8_t function;
    GqlValue folded;
    GqlValue expected;
    // Stands last with a default, so that rows without DISTINCT can leave it out.
    bool distinct = false;
  };
  // A null in place of the list gives null for COUNT too, while an empty list gives 0. Null items
  // are passed over, except by ARRAY_AGG, which keeps them. The average of 1, null and 2.0 is
  // therefore 3 / 2 = 1.5. A sum may leave the bigint range on the way, as with the highest value
  // + 1 - 1, as long as the total fits. DISTINCT counts 1 and 1.0 as one value, so 1, 1.0, 2 and
  // null give 2.
  const Case cases[] = {
      {kCount, empty, I(0)},
      {kSum, empty, N()},
      {kAvg, empty, N()},
      {kMin, empty, N()},
      {kMax, empty, N()},
      {kArrayAgg, empty, list_of({})},
      {kCount, N(), N()},
      {kSum, N(), N()},
      {kArrayAgg, N(), N()},
      {kCount, list_of({N(), N()}), I(0)},
      {kSum, list_of({N(), N()}), N()},
      {kAvg, list_of({N()}), N()},
      {kArrayAgg, list_of({N(), N()}), list_of({N(), N()})},
      {kCount, list_of({I(1), N(), T("a")}), I(2)},
      {kSum, list_of({I(1), I(2)}), I(3)},
      {kSum, list_of({I(1), F(2.5)}), F(3.5)},
      {kSum, list_of({I(kI64Max), I(1), I(-1)}), I(kI64Max)},
      {kAvg, list_of({I(1), I(2)}), F(1.5)},
      {kAvg, list_of({I(1), N(), F(2.0)}), F(1.5)},
      {kMin, list_of({I(1), F(1.0)}), I(1)},
      // The first of equal values stays for MAX too.
      {kMax, list_of({I(1), F(1.0)}), I(1)},
      {kMax, list_of({F(1.0), I(1)}), F(1.0)},
      {kMax, list_of({T("a"), N(), T("b")}), T("b")},
      {kMin, list_of({I(3), N(), I(-2), I(7)}), I(-2)},
      {kCount, list_of({I(1), F(1.0), I(2), N()}), I(2), true},
      {kCount, list_of({T("a"), T("a"), T("b")}), I(2), true},
      // DISTINCT is COUNT's alone.
      {kSum, list_of({I(2), I(2)}), I(4), true},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(folds_to(fold(c.function, c.folded, c.distinct), c.expected))
        << "function " << int(c.function) << " over " << kernel::debug_string(c.folded);
}

TEST(GqlHorizontalAggregateTest, ArrayAggKeepsValuesAsTheyAre) {
  // The element type is worked out as Float, yet the first item stays an integer.
  auto result = fold(kArrayAgg, list_of({I(1), F(2.5)}));
  ASSERT_TRUE(result);
  const engine::ListRef& list = result->as_list();
  ASSERT_EQ(list.items().size(), 2u);
  EXPECT_EQ(list.items()[0].kind(), GqlValue::Kind::Int);
  EXPECT_EQ(list.elem(), GqlType(GqlType::Kind::Float));
  // MAX over what ARRAY_AGG gathered from 1, then 1.0: the first of the equal values.
  auto gathered = fold(kArrayAgg, list_of({I(1), F(1.0)}));
  ASSERT_TRUE(gathered);
  EXPECT_TRUE(folds_to(fold(kMax, *gathered), I(1)));
  // Values without a common type: an Unknown element type, no error.
  auto mixed = fold(kArrayAgg, list_of({I(1), T("a")}));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->as_list().elem(), GqlType());
}

TEST(GqlHorizontalAggregateTest, Refusals) {
  // An empty edge is enough, since the refusals depend on the kind of the value and not on its
  // contents.
  GqlValue edge = GqlValue::edge(engine::EdgeRef{});
  EXPECT_TRUE(fold_fails_with(fold(kSum, edge), "42804", "SUM folds a list, not an edge"));
  EXPECT_TRUE(
      fold_fails_with(fold(kArrayAgg, I(1)), "42804", "ARRAY_AGG folds a list, not an integer"));
  // Unlike the sum in Folds that comes back into range, this total itself is too large.
  EXPECT_TRUE(
      fold_fails_with(fold(kSum, list_of({I(kI64Max), I(1)})), "22003", "bigint out of range"));
  EXPECT_TRUE(
      fold_fails_with(fold(kAvg, list_of({I(1), T("x")})), "42804", "AVG takes numbers, not text"));
  EXPECT_TRUE(
      fold_fails_with(fold(kSum, list_of({edge})), "42804", "SUM takes numbers, not an edge"));
}

// An argument error ends the fold with that error, after the items before it were evaluated.
TEST(GqlHorizontalAggregateTest, ArgumentErrorEndsTheFold) {
  // Counts the callback's runs: 2 means that the items 1 and 0 were evaluated and the fold stopped
  // before the last one.
  int evaluated = 0;
  auto result = fold_horizontal(
      kCount, false, list_of({I(1), I(0), I(2)}),
      [&](const GqlValue& item) -> EvalResult<GqlValue> {
        ++evaluated;
        if (item.as_int() == 0)
          return std::unexpected(EvalError(QlError::sqlstate("division by zero", "22012")));
        return item;
      });
  EXPECT_TRUE(fold_fails_with(result, "22012", "division by zero"));
  EXPECT_EQ(evaluated, 2);
}

// COUNT(DISTINCT), SUM and MIN/MAX against a brute-force reference over random mixed lists.
TEST(GqlHorizontalAggregateTest, AgainstBruteForce) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<GqlValue> items;
    size_t size = random() % 12;
    for (size_t i = 0; i < size; ++i) {
      // About a quarter of the items are null, a quarter floats and half integers. With values
      // from -2 to 2, duplicates and ties between an integer and an equal float come up often. The
      // floats are whole and small, so their sums are exact in whatever order they are added.
      int pick = static_cast<int>(random() % 4);
      int64_t n = static_cast<int64_t>(random() % 5) - 2;
      items.push_back(pick == 0 ? N() : pick == 1 ? F(static_cast<double>(n)) : I(n));
    }
    // The items are copied, not moved, because the reference below still reads them.
    GqlValue folded = list_of(items);
    std::vector<GqlValue> distinct;
    int64_t int_sum = 0, numbers = 0;
    bool any_float = false;
    double float_sum = 0;
    // These point into items, which is not changed for the rest of the round.
    const GqlValue* least = nullptr;
    const GqlValue* greatest = nullptr;
    for (const GqlValue& item : items) {
      if (item.is_null()) continue;
      bool seen = false;
      // Uses the order comparison, so that 1 and 1.0 count as the same value here too.
      for (const GqlValue& kept : distinct) seen = seen || GqlValue::cmp(kept, item) == 0;
      if (!seen) distinct.push_back(item);
      ++numbers;
      if (item.kind() == GqlValue::Kind::Int) int_sum += item.as_int();
      if (item.kind() == GqlValue::Kind::Float) any_float = true, float_sum += item.as_float();
      // The strict < and > keep the first of equal values, the same rule the fold has to follow.
      if (!least || GqlValue::cmp(item, *least) < 0) least = &item;
      if (!greatest || GqlValue::cmp(item, *greatest) > 0) greatest = &item;
    }
    EXPECT_TRUE(folds_to(fold(kCount, folded, true), I(static_cast<int64_t>(distinct.size()))));
    EXPECT_TRUE(folds_to(fold(kCount, folded), I(numbers)));
    // No numbers give null, a single float makes the whole sum a float, and otherwise it stays an
    // integer: 2 and -1.0 give 1.0, while 2 and -1 give 1.
    GqlValue sum = numbers == 0 ? N()
                   : any_float  ? F(static_cast<double>(int_sum) + float_sum)
                                : I(int_sum);
    EXPECT_TRUE(folds_to(fold(kSum, folded), sum));
    EXPECT_TRUE(folds_to(fold(kMin, folded), least ? *least : N()));
    EXPECT_TRUE(folds_to(fold(kMax, folded), greatest ? *greatest : N()));
  }
}

TEST(GqlListValueTest, Builds) {
  auto mixed = build_list_value({I(1), F(2.5)});
  ASSERT_TRUE(mixed) << mixed.error().display();
  EXPECT_EQ(mixed->as_list().elem(), GqlType(GqlType::Kind::Float));
  EXPECT_TRUE(same_gql_value(*mixed, list_of({F(1.0), F(2.5)})));
  // The integer has itself become a float, not just the element type of the list.
  EXPECT_EQ(mixed->as_list().items()[0].kind(), GqlValue::Kind::Float);

  // A null has no type of its own to add, so the list takes its type from the 1.
  auto with_null = build_list_value({N(), I(1)});
  ASSERT_TRUE(with_null);
  EXPECT_EQ(with_null->as_list().elem(), GqlType(GqlType::Kind::Int));
  EXPECT_EQ(with_null->as_list().items()[1].kind(), GqlValue::Kind::Int);

  // With no items there is nothing to take a type from, and the element type stays GqlType().
  auto empty = build_list_value({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->as_list().elem(), GqlType());
  EXPECT_TRUE(empty->as_list().items().empty());

  // Nodes of different collections still count as one kind.
  GqlValue a = GqlValue::node(engine::EntityId{engine::CollectionId{1}, 1});
  GqlValue b = GqlValue::node(engine::EntityId{engine::CollectionId{2}, 1});
  auto nodes = build_list_value({a, b});
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->as_list().elem().kind(), GqlType::Kind::Node);

  // The inner lists hold different kinds, yet the outer list is accepted: its elements are lists
  // with the element type GqlType().
  auto nested = build_list_value({list_of({I(1)}), list_of({T("a")})});
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->as_list().elem(), GqlType::list(GqlType()));
}

TEST(GqlListValueTest, Refusals) {
  GqlValue node = GqlValue::node(engine::EntityId{engine::CollectionId{1}, 1});
  struct Case {
    std::vector<GqlValue> items;
    std::string message;
  };
  // The message names the two clashing kinds in the order of the items. In the third row 1 and 2.0
  // have already settled on DOUBLE PRECISION when the boolean arrives, so BIGINT is not mentioned.
  // In the last row the null is passed over, and the clash is between the node and the list.
  const Case cases[] = {
      {{I(1), T("a")},
       "a list literal holds values of one kind, and this one holds a value of type BIGINT and "
       "a value of type TEXT"},
      {{T("a"), I(1)},
       "a list literal holds values of one kind, and this one holds a value of type TEXT and a "
       "value of type BIGINT"},
      {{I(1), F(2.0), GqlValue::boolean(true)},
       "a list literal holds values of one kind, and this one holds a value of type DOUBLE "
       "PRECISION and a value of type BOOLEAN"},
      {{N(), node, list_of({})},
       "a list literal holds values of one kind, and this one holds a node and a list"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(fails_with(build_list_value(c.items), "42804", c.message));
}

}  // namespace zorvial::lang::horizontal_aggregates_test
