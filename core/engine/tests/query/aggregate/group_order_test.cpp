/*
 * Checks how order_groups sorts finished groups by one accumulator, and how group_order_less
 * compares two of them. The helpers put the value to sort by at accumulator 1 and return the keys
 * after sorting, so an expected order reads as a list of letters. Direction reverses the values
 * but not the key tie-break, which is why the two expected lists are not mirror images.
 */
#include "core/engine/src/query/aggregate/group_order.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zorvial::engine {
namespace group_order_test {

using G = GroupKey;
using V = AccumulatorValue;

FinishedGroup group(std::optional<G> key, V value) {
  // Accumulator 0 holds the same count in each group, so sorting by the wrong index would leave
  // only ties and give a different key list.
  return FinishedGroup{{V::count(0), std::move(value)}, std::move(key)};
}

// The keys of the groups after ordering by accumulator 1, as texts.
std::vector<std::string> ordered(std::vector<FinishedGroup> groups, bool descending) {
  order_groups(GroupOrder{GroupOrder::Kind::ByAccumulator, descending, 1}, groups);
  std::vector<std::string> keys;
  for (const FinishedGroup& g : groups) keys.push_back(g.key ? g.key->as_text() : "-");
  return keys;
}

TEST(GroupOrderTest, OrdersByAnAccumulatorStablyWithKeyTies) {
  // The value true ranks between 0.0 and 2.0. Groups d and b both hold 2 and arrive in that order,
  // so b before d in the result comes from the key tie-break.
  const std::vector<FinishedGroup> groups = {
      group(G::of_text("e"), V::of_text("zz")),
      group(G::of_text("d"), V::of_int(2)),
      group(G::of_text("c"), V::null()),
      group(G::of_text("b"), V::of_float(2.0)),
      group(G::of_text("a"), V::count(7)),
      group(G::of_text("f"), V::of_bool(true)),
      group(G::of_text("g"), V::of_float(-0.0)),
      group(G::of_text("h"), V::of_float(0.0)),
      group(G::of_text("i"), V::of_float(std::numeric_limits<double>::quiet_NaN())),
  };
  // Numbers in total order (-0.0 before 0.0, NaN last), ties by key ascending, then the
  // groups without a number, also by key.
  EXPECT_EQ(ordered(groups, false),
            (std::vector<std::string>{"g", "h", "f", "b", "d", "a", "i", "c", "e"}));
  // Descending: the groups without a number first; ties still by key ascending.
  EXPECT_EQ(ordered(groups, true),
            (std::vector<std::string>{"c", "e", "i", "a", "b", "d", "f", "h", "g"}));
}

TEST(GroupOrderTest, UnkeyedTiesKeepTheirOrderAndKeyOrderLeavesTheList) {
  std::vector<FinishedGroup> groups = {group(std::nullopt, V::of_int(1)),
                                       group(G::of_text("x"), V::of_int(1)),
                                       group(G::of_text("a"), V::of_int(0))};
  // Group a holds 0 and goes first. The other two tie at 1, and as one has no key they keep their
  // input order.
  order_groups(GroupOrder{GroupOrder::Kind::ByAccumulator, false, 1}, groups);
  EXPECT_EQ(groups[0].key, G::of_text("a"));
  EXPECT_FALSE(groups[1].key);
  EXPECT_EQ(groups[2].key, G::of_text("x"));

  std::vector<FinishedGroup> by_key = {group(G::of_text("b"), V::of_int(0)),
                                       group(G::of_text("a"), V::of_int(1))};
  // KeyOrder leaves the list as given even with descending set, so b stays before a.
  order_groups(GroupOrder{GroupOrder::Kind::KeyOrder, true, 1}, by_key);
  EXPECT_EQ(by_key[0].key, G::of_text("b"));
  EXPECT_FALSE(group_order_less(1, false, by_key[0], by_key[0]));
  EXPECT_TRUE(group_order_less(1, false, by_key[0], by_key[1]));
  EXPECT_TRUE(group_order_less(1, true, by_key[1], by_key[0]));
}

TEST(GroupOrderTest, TextMaxSortsAfterNumbersAscendingAndBeforeThemDescending) {
  // By key alone n would come first both times, so the descending result shows that the value
  // decides.
  const std::vector<FinishedGroup> groups = {group(G::of_text("t"), V::of_text("a")),
                                             group(G::of_text("n"), V::of_int(5))};
  EXPECT_EQ(ordered(groups, false), (std::vector<std::string>{"n", "t"}));
  EXPECT_EQ(ordered(groups, true), (std::vector<std::string>{"t", "n"}));
}

}  // namespace group_order_test
}  // namespace zorvial::engine
