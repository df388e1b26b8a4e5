/*
 * Checks whether a driver's own walk already yields rows in the order a query asks for, yields
 * them in that order backwards, or doesn't deliver it. A table pairs drivers with orders, and one
 * loop puts each pair into a fresh PreparedQuery and compares the answer of order_walk_direction.
 * No walk is opened; the drivers are only descriptions.
 */
#include "core/engine/src/query/access/walk_order.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvial::engine {
namespace walk_order_test {

IndexDescriptor index_of(uint64_t id) {
  IndexDescriptor index;
  index.id = IndexId{id};
  return index;
}

DriverPlan scalar_driver(uint64_t index, ScalarKeyPredicate predicate) {
  return DriverPlan{DriverPlan::Scalar{0, index_of(index), std::move(predicate)}};
}

TEST(WalkOrder, DirectionOfEachDriverAndOrder) {
  using enum WalkOrder;
  const QueryOrder entity{QueryOrder::EntityId{}};
  // The flag means descending: the same index walk serves scalar_down when it runs backwards.
  const QueryOrder scalar_up{QueryOrder::Scalar{index_of(3), false}};
  const QueryOrder scalar_down{QueryOrder::Scalar{index_of(3), true}};
  const QueryOrder by_driver{QueryOrder::Driver{DriverLocator::entity()}};
  const QueryOrder distance{QueryOrder::Distance{index_of(5), 0, 0}};
  const QueryOrder edge{QueryOrder::Edge{"w", false}};
  const DriverPlan entities{DriverPlan::Entities{}};
  const DriverPlan membership{DriverPlan::Membership{0}};
  const DriverPlan keys{DriverPlan::Keys{std::nullopt, ScalarKeyPredicate::unbounded_range()}};
  const DriverPlan nearest{DriverPlan::Nearest{std::nullopt, index_of(5), 0, 0}};
  const DriverPlan exact{DriverPlan::ExactVector{index_of(6)}};
  const DriverPlan graph{DriverPlan::Graph{0}};
  struct Case {
    DriverPlan driver;
    QueryOrder order;
    WalkOrder direction;
  };
  // An eq predicate holds a scalar walk to one value, whose postings follow entity order; a range
  // passes through many values, each with its own run of entities, so entity order is lost. A
  // scalar order needs a walk of its own index: a driver on index 4 doesn't deliver the order of
  // index 3.
  const Case cases[] = {
      {entities, entity, kWinnerOrder},
      {membership, entity, kWinnerOrder},
      {scalar_driver(3, ScalarKeyPredicate::eq({0x02})), entity, kWinnerOrder},
      {scalar_driver(3, ScalarKeyPredicate::unbounded_range()), entity, kNotDelivered},
      {keys, entity, kNotDelivered},
      {graph, entity, kNotDelivered},
      {scalar_driver(3, ScalarKeyPredicate::unbounded_range()), scalar_up, kWinnerOrder},
      {scalar_driver(3, ScalarKeyPredicate::unbounded_range()), scalar_down, kKeyOrderBackwards},
      {scalar_driver(4, ScalarKeyPredicate::unbounded_range()), scalar_up, kNotDelivered},
      {entities, scalar_up, kNotDelivered},
      {entities, by_driver, kWinnerOrder},
      {keys, by_driver, kWinnerOrder},
      {graph, by_driver, kWinnerOrder},
      {nearest, by_driver, kNotDelivered},
      {exact, by_driver, kNotDelivered},
      {nearest, distance, kWinnerOrder},
      {entities, distance, kNotDelivered},
      {entities, edge, kNotDelivered},
  };
  for (const Case& c : cases) {
    PreparedQuery query;
    query.driver = c.driver;
    query.order = c.order;
    EXPECT_EQ(order_walk_direction(query), c.direction)
        << c.driver.summary().debug_text() << " order " << static_cast<int>(c.order.kind());
  }
}

}  // namespace walk_order_test
}  // namespace zorvial::engine
