// The skip scan of the edge shapes: its answer against every stored edge read one by one, the
// descents it spends, the identities it refuses, and its cap.
#include "core/engine/src/index/graph/edge_shapes.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace edge_shapes_test {

using testing::edge;
using testing::entity;

class EdgeShapesTest : public testing::EdgeFixture {
 protected:
  EdgeShapeScan scan() {
    auto result = scan_edge_shapes(db(), *read_graph_header(db()));
    EXPECT_TRUE(result) << result.error().display();
    return result ? std::move(*result) : EdgeShapeScan{};
  }
  // A primary record alone: the scan reads nothing else.
  void put_primary(const EdgeKey& e) { put(edge_record_key(kPrimaryEdgeTag, e, 0), weight(1)); }
};

TEST_F(EdgeShapesTest, AnEmptyGraphTakesOneDescent) {
  put(edge_record_key(kReverseEdgeTag, edge(entity(1, 1), 1, entity(2, 1)), 0));
  EdgeShapeScan empty = scan();
  EXPECT_TRUE(empty.shapes.empty());
  EXPECT_EQ(empty.descents, 1u);
  EXPECT_FALSE(empty.capped);
}

TEST_F(EdgeShapesTest, FindsEveryShapeWithOneDescentPerCombination) {
  std::mt19937_64 random(45);
  for (int round = 0; round < 4; ++round) {
    for (int count = 0; count < 150; ++count) {
      EdgeKey e = edge(entity(1 + random() % 3, 1 + random() % 6), 1 + random() % 3,
                       entity(1 + random() % 4, 1 + random() % 5), random() % 3);
      if (random() % 4 == 0)
        link(e, 1 + random() % 3);
      else
        link(e);
    }
    std::set<EdgeShape> shapes;
    std::set<std::tuple<EntityId, uint64_t, uint64_t, uint32_t>> combinations;
    for (const Key& key : keys_under(Key{kPrimaryEdgeTag})) {
      EdgeKey e = decode_edge_key(key, kPrimaryEdgeTag)->edge;
      shapes.insert(EdgeShape{e.context.value, e.edge_type.value, e.destination.collection.value,
                              e.source.collection.value});
      combinations.emplace(e.source, e.context.value, e.edge_type.value,
                           e.destination.collection.value);
    }
    EdgeShapeScan found = scan();
    EXPECT_EQ(found.shapes, shapes);
    EXPECT_EQ(found.descents, combinations.size() + 1);
    EXPECT_FALSE(found.capped);
  }
}

TEST_F(EdgeShapesTest, UnknownIdentitiesAreCorrupt) {
  // The header has edge types 1..3 and contexts 0..2.
  struct Case {
    uint64_t type;
    uint64_t context;
    bool known;
  } cases[] = {{0, 0, false}, {4, 0, false}, {1, 3, false}, {3, 2, true}};
  for (const Case& c : cases) {
    EdgeKey e = edge(entity(1, 1), c.type, entity(2, 1), c.context);
    put_primary(e);
    auto result = scan_edge_shapes(db(), *read_graph_header(db()));
    if (c.known) {
      EXPECT_TRUE(result) << result.error().display();
    } else {
      ASSERT_FALSE(result) << c.type << " " << c.context;
      EXPECT_EQ(result.error().display(),
                "Corrupt(\"stored edge has unknown type/context identity\")");
    }
    remove(edge_record_key(kPrimaryEdgeTag, e, 0));
  }
  put(Key{kPrimaryEdgeTag, 0x81}, weight(1));
  EXPECT_EQ(scan_edge_shapes(db(), *read_graph_header(db())).error().display(),
            "Corrupt(\"truncated integer key\")");
}

TEST_F(EdgeShapesTest, StopsAtTheDescentCap) {
  // One combination per source row; types and destinations vary, so that the shapes count.
  auto combination = [](uint64_t sequence) {
    return edge(entity(1, sequence), 1 + sequence % 3, entity(2 + sequence % 2, 1));
  };
  for (uint64_t sequence = 1; sequence < kEdgeShapeDescentCap; ++sequence) {
    put_primary(combination(sequence));
    put_primary(edge(entity(1, sequence), 1 + sequence % 3, entity(2 + sequence % 2, 2)));
  }
  EdgeShapeScan below = scan();
  EXPECT_FALSE(below.capped);
  EXPECT_EQ(below.descents, kEdgeShapeDescentCap);  // the last one finds no edge
  EXPECT_EQ(below.shapes.size(), 6u);

  // At the cap every descent finds an edge, so the scan cannot tell it has seen them all.
  put_primary(combination(kEdgeShapeDescentCap));
  EdgeShapeScan at = scan();
  EXPECT_TRUE(at.capped);
  EXPECT_EQ(at.descents, kEdgeShapeDescentCap);

  put_primary(edge(entity(1, kEdgeShapeDescentCap + 1), 3, entity(9, 1), 1));
  EdgeShapeScan past = scan();
  EXPECT_TRUE(past.capped);
  EXPECT_EQ(past.descents, kEdgeShapeDescentCap);
  EXPECT_EQ(past.shapes, below.shapes);  // the last combination lies past the cap
}

}  // namespace edge_shapes_test
}  // namespace zorvial::engine
