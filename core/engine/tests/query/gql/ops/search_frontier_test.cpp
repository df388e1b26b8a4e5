// SearchFrontier: the level form's order across levels, and the heap form's order.
#include "core/engine/src/query/gql/ops/search_frontier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zorvial::engine {
namespace gql_search_frontier_test {

// Pushes states into a SearchFrontier and compares the order in which they are popped with a list
// written by hand. A pop on an empty frontier gives an empty result, which is what ends the loops
// here.
std::vector<uint64_t> drain_states(SearchFrontier& frontier) {
  std::vector<uint64_t> states;
  while (auto entry = frontier.pop()) states.push_back(entry->state);
  return states;
}

TEST(GqlSearchFrontierTest, LevelFormTakesTheCurrentLevelFirstInPushOrder) {
  SearchFrontier frontier(SearchFrontier::Form::Level);
  frontier.push(10, 0, 0);
  frontier.push(20, 1, 0);
  // The cost of 5 carries no weight in this form: 11 still leaves before 12, which is pushed later
  // at cost 0.
  frontier.push(11, 0, 5);
  frontier.push(21, 1, 0);
  std::vector<uint64_t> taken;
  std::vector<uint32_t> levels;
  // Pushing while taking: a state of the current level still leaves before the next level's.
  while (auto entry = frontier.pop()) {
    taken.push_back(entry->state);
    levels.push_back(entry->level);
    if (entry->state == 10) frontier.push(12, 0, 0);
    if (entry->state == 20) frontier.push(30, 2, 0);
  }
  EXPECT_EQ(taken, (std::vector<uint64_t>{10, 11, 12, 20, 21, 30}));
  EXPECT_EQ(levels, (std::vector<uint32_t>{0, 0, 0, 1, 1, 2}));
  EXPECT_TRUE(frontier.empty());
}

TEST(GqlSearchFrontierTest, HeapFormTakesTheLeastCostThenLevelThenState) {
  SearchFrontier frontier(SearchFrontier::Form::Heap);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  frontier.push(1, 0, 2.5);
  frontier.push(2, 0, inf);
  frontier.push(3, 0, nan);
  frontier.push(4, 3, 0.0);
  frontier.push(5, 1, 0.0);
  frontier.push(6, 0, -0.0);
  frontier.push(7, 1, 0.0);
  frontier.push(8, 0, -1.0);
  // After -1.0 come the four zeros, by level and then state: 6 at level 0, 5 and 7 at level 1, 4
  // at level 3. Then 2.5, infinity and NaN, which needs a fixed place because it compares false
  // with every number.
  EXPECT_EQ(drain_states(frontier), (std::vector<uint64_t>{8, 6, 5, 7, 4, 1, 2, 3}));
  // The costs tie at 1.0 and 10 leaves before 9, so the smaller state does not win here.
  frontier.push_entry({1.0, 0, 1, 9});
  frontier.push(10, 0, 1.0);
  EXPECT_EQ(drain_states(frontier), (std::vector<uint64_t>{10, 9}));
}

}  // namespace gql_search_frontier_test
}  // namespace zorvial::engine
