/*
 * Checks that a path, built step by step and held by its last step, reads back as nodes and edges
 * in walking order from the start node.
 */
#include "core/engine/src/query/gql/value/path_functions.h"

#include <gtest/gtest.h>

#include "core/engine/tests/query/gql/value/value_builders.h"

namespace zorvial::engine::path_functions_test {

using namespace gql_value_builders;

TEST(PathFunctionsTest, NodesAndEdgesInPathOrder) {
  const PathRef bare{Step::start(NodeRef{entity(2, 5)})};
  EXPECT_EQ(path_nodes(bare), std::vector<EntityId>{entity(2, 5)});
  EXPECT_TRUE(path_edges(bare).empty());

  EdgeRef e1 = edge_ref(entity(1, 1), entity(1, 2), 11);
  e1.bag = std::make_shared<const JsonValue>(JsonValue(1));
  // This edge points from node 3 to node 2 but is crossed backwards, and e3 is a loop on node 3.
  // The walk is therefore 1, 2, 3, 3: the node list follows the direction walked and keeps the
  // repeat.
  const EdgeRef e2 = edge_ref(entity(1, 3), entity(1, 2), 12);
  const EdgeRef e3 = edge_ref(entity(1, 3), entity(1, 3), 13);
  const PathRef path{
      path_of(entity(1, 1),
              {{e1, true, entity(1, 2)}, {e2, false, entity(1, 3)}, {e3, true, entity(1, 3)}})};
  EXPECT_EQ(path_nodes(path),
            (std::vector<EntityId>{entity(1, 1), entity(1, 2), entity(1, 3), entity(1, 3)}));
  const std::vector<EdgeRef> edges = path_edges(path);
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0].id, 11u);
  EXPECT_EQ(edges[1].id, 12u);
  EXPECT_EQ(edges[2].id, 13u);
  EXPECT_EQ(edges[0].key, e1.key);
  EXPECT_EQ(edges[0].bag, e1.bag);  // the bag is shared, not copied
  EXPECT_EQ(edges[1].bag, nullptr);
}

}  // namespace zorvial::engine::path_functions_test
