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
  const QueryOrder entity{QueryOrder::EntityId{}};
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
    uint8_t direction;
  };
  const Case cases[] = {
      {entities, entity, 1},
      {membership, entity, 1},
      {scalar_driver(3, ScalarKeyPredicate::eq({0x02})), entity, 1},
      {scalar_driver(3, ScalarKeyPredicate::unbounded_range()), entity, 0},
      {keys, entity, 0},
      {graph, entity, 0},
      {scalar_driver(3, ScalarKeyPredicate::unbounded_range()), scalar_up, 1},
      {scalar_driver(3, ScalarKeyPredicate::unbounded_range()), scalar_down, 2},
      {scalar_driver(4, ScalarKeyPredicate::unbounded_range()), scalar_up, 0},
      {entities, scalar_up, 0},
      {entities, by_driver, 1},
      {keys, by_driver, 1},
      {graph, by_driver, 1},
      {nearest, by_driver, 0},
      {exact, by_driver, 0},
      {nearest, distance, 1},
      {entities, distance, 0},
      {entities, edge, 0},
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
