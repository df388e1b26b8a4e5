// NodeBfs: a level keeps each node's first arrival, compacts only when it must, and refuses a
// node past its limit.
#include "core/engine/src/query/graph/node_bfs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zorvial::engine::testing {
namespace node_bfs_test {

EntityId node(uint32_t collection, uint64_t sequence) {
  return EntityId{CollectionId{collection}, sequence};
}

BfsArrivalRef arrival(uint64_t edge_id) {
  return std::make_shared<const BfsArrival>(BfsArrival{nullptr, EdgeKey{}, edge_id});
}

std::vector<EntityId> nodes_of(const NodeBfs& level) {
  std::vector<EntityId> out;
  for (const NodeBfs::Entry& entry : level.entries()) out.push_back(entry.node);
  return out;
}

TEST(NodeBfsTest, KeepsTheFirstArrivalOfANodeInAscendingOrder) {
  NodeBfs level(10);
  EXPECT_TRUE(level.compacted());
  ASSERT_TRUE(level.visit(node(2, 5), arrival(1)));
  ASSERT_TRUE(level.visit(node(1, 9), arrival(2)));
  ASSERT_TRUE(level.visit(node(2, 5), arrival(3)));
  ASSERT_TRUE(level.visit(node(1, 3), nullptr));
  EXPECT_FALSE(level.compacted());
  EXPECT_EQ(level.entries().size(), 4u);  // within the limit nothing is merged yet

  level.compact();
  EXPECT_TRUE(level.compacted());
  EXPECT_EQ(nodes_of(level), (std::vector<EntityId>{node(1, 3), node(1, 9), node(2, 5)}));
  const NodeBfs::Entry& twice = level.entries()[2];
  EXPECT_EQ(twice.arrival->edge_id, 1u);
  EXPECT_EQ(twice.order, 0u);
  EXPECT_EQ(level.entries()[0].arrival, nullptr);
  EXPECT_EQ(level.entries()[0].order, 3u);
}

TEST(NodeBfsTest, AFullLevelTakesRepeatsAndRefusesANewNode) {
  NodeBfs level(2);
  ASSERT_TRUE(level.visit(node(1, 7), arrival(1)));
  ASSERT_TRUE(level.visit(node(1, 4), arrival(2)));
  // The third entry passes the limit: the level compacts and still holds two nodes.
  ASSERT_TRUE(level.visit(node(1, 7), arrival(3)));
  EXPECT_TRUE(level.compacted());
  EXPECT_EQ(nodes_of(level), (std::vector<EntityId>{node(1, 4), node(1, 7)}));
  // Compacted and full: a repeat is dropped, a new node refused.
  ASSERT_TRUE(level.visit(node(1, 4), arrival(4)));
  EXPECT_EQ(level.entries().size(), 2u);
  EXPECT_EQ(level.entries()[0].arrival->edge_id, 2u);
  auto refused = level.visit(node(1, 5), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(refused.error().message(), "BFS visited limit exceeded");

  // Uncompacted, a level appends past its limit and then compacts: repeats make room.
  NodeBfs repeats(2);
  ASSERT_TRUE(repeats.visit(node(1, 1), nullptr));
  ASSERT_TRUE(repeats.visit(node(1, 1), nullptr));
  ASSERT_TRUE(repeats.visit(node(1, 3), nullptr));
  EXPECT_TRUE(repeats.compacted());
  EXPECT_EQ(nodes_of(repeats), (std::vector<EntityId>{node(1, 1), node(1, 3)}));
  NodeBfs three(2);
  ASSERT_TRUE(three.visit(node(1, 1), nullptr));
  ASSERT_TRUE(three.visit(node(1, 2), nullptr));
  auto past = three.visit(node(1, 3), nullptr);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "BFS visited limit exceeded");

  NodeBfs none(0);
  EXPECT_FALSE(none.visit(node(1, 1), nullptr));
}

}  // namespace node_bfs_test
}  // namespace zorvial::engine::testing
