// Neighbours: sorted and duplicate-free answers in each direction, the limit refusals, the
// request checks before any read, and the existence check of an entity without edges.
#include "core/engine/src/index/graph/neighbours.h"

#include <gtest/gtest.h>

#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace neighbours_test {

using testing::edge;
using testing::entity;

// Both the kind and the full message must match; display() only enriches the failure output.
// ASSERT_FALSE returns from this helper alone, so after an unexpected success the calling test
// still runs its remaining statements.
void expect_error(const Result<std::vector<EntityId>>& result, Error::Kind kind,
                  const std::string& message) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), kind) << result.error().display();
  EXPECT_EQ(result.error().message(), message) << result.error().display();
}

class Neighbours : public testing::EdgeFixture {
 protected:
  // Direction 0 follows outgoing edges, 1 incoming, 2 both. The defaults ask for both ways, every
  // edge type, context 0 and 256, the largest limit a request may carry. Leaving `type` empty
  // skips the assignment below, so the request keeps its unfiltered edge type.
  Result<std::vector<EntityId>> ask(EntityId e, uint16_t direction = 2, size_t limit = 256,
                                    std::optional<uint64_t> type = std::nullopt,
                                    uint64_t context = 0) {
    NeighbourRequest request;
    request.entity = e;
    if (type) request.edge_type = EdgeTypeId{*type};
    request.context = GraphContextId{context};
    request.limit = limit;
    request.direction = direction;
    return neighbours(db(), request);
  }
  // One byte under the entity key is enough for the existence check, which looks for the row and
  // does not need real column data here.
  void add_row(EntityId e) { put(entity_key(e), {0x00}); }
};

TEST_F(Neighbours, AnswersAreSortedAndDeduplicated) {
  // The links go in out of order and under mixed types, so a plain scan by type would yield (1, 2)
  // late. The answer must be ordered by the pair, first number before second, whatever type an
  // edge has.
  EntityId a = entity(1, 1);
  link(edge(a, 1, entity(3, 1)));
  link(edge(a, 1, entity(1, 4)));
  link(edge(a, 2, entity(1, 2)));
  // (2, 7) through three parallel edges and two types.
  link(edge(a, 1, entity(2, 7)));
  // The second argument of link is the edge id, which makes this a separate edge parallel to the
  // one with the default id.
  link(edge(a, 1, entity(2, 7)), 5);
  link(edge(a, 2, entity(2, 7)), 6);
  // (1, 9) both ways.
  link(edge(a, 3, entity(1, 9)));
  // With the edge before it, this puts (1, 9) in the outgoing and the incoming answer, yet it may
  // appear once when both are merged.
  link(edge(entity(1, 9), 3, a));
  link(edge(entity(4, 4), 1, a));
  // Another context stays out.
  link(edge(a, 1, entity(5, 5), 1));

  auto both = ask(a);
  ASSERT_TRUE(both) << both.error().display();
  EXPECT_EQ(*both, (std::vector<EntityId>{entity(1, 2), entity(1, 4), entity(1, 9), entity(2, 7),
                                          entity(3, 1), entity(4, 4)}));
  // Outgoing drops (4, 4), which is linked only towards `a`. Incoming, just below, keeps (4, 4)
  // and (1, 9).
  EXPECT_EQ(*ask(a, 0), (std::vector<EntityId>{entity(1, 2), entity(1, 4), entity(1, 9),
                                               entity(2, 7), entity(3, 1)}));
  EXPECT_EQ(*ask(a, 1), (std::vector<EntityId>{entity(1, 9), entity(4, 4)}));
  EXPECT_EQ(*ask(a, 0, 256, 2), (std::vector<EntityId>{entity(1, 2), entity(2, 7)}));
  // A direction value above 2 is not refused. Type 3 joins `a` and (1, 9) both ways, so the answer
  // has that one entity.
  EXPECT_EQ(*ask(a, 7, 256, 3), (std::vector<EntityId>{entity(1, 9)}));
  EXPECT_EQ(*ask(a, 2, 256, std::nullopt, 1), (std::vector<EntityId>{entity(5, 5)}));
  // The context 1 edge is also found from its far end, through the incoming direction.
  EXPECT_EQ(*ask(entity(5, 5), 1, 256, std::nullopt, 1), (std::vector<EntityId>{a}));
}

TEST_F(Neighbours, ASelfLoopIsItsOwnNeighbourOnce) {
  EntityId a = entity(1, 1);
  link(edge(a, 1, a));
  // The loop is met as an outgoing and as an incoming edge of the same entity, and the merge must
  // fold the two into one.
  EXPECT_EQ(*ask(a), (std::vector<EntityId>{a}));
  // A limit equal to the number of neighbours is accepted.
  EXPECT_EQ(*ask(a, 1, 1), (std::vector<EntityId>{a}));
}

TEST_F(Neighbours, AnAnswerPastTheLimitIsRefusedNotCut) {
  EntityId a = entity(1, 1);
  link(edge(a, 1, entity(1, 2)));
  link(edge(a, 1, entity(1, 3)));
  link(edge(entity(1, 4), 1, a));
  // Parallel edges to the same entities do not count twice against the limit.
  link(edge(a, 2, entity(1, 2)));
  link(edge(entity(1, 3), 2, a));
  // Five edges reach three distinct entities: (1, 2), (1, 3) and (1, 4). Three exceeds the limit
  // of 2, and outgoing alone gives two, which exceeds 1 in the next check.
  expect_error(ask(a, 2, 2), Error::Kind::InvalidInput,
               "neighbor result exceeds requested complete-result limit");
  expect_error(ask(a, 0, 1), Error::Kind::InvalidInput,
               "neighbor result exceeds requested complete-result limit");
  // Zero is a valid limit in itself. It is refused here because there is at least one neighbour to
  // report.
  expect_error(ask(a, 2, 0), Error::Kind::InvalidInput,
               "neighbor result exceeds requested complete-result limit");
  // Limit 3 passes although five edges are read, so duplicates must be folded before the limit is
  // applied.
  auto three = ask(a, 2, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, (std::vector<EntityId>{entity(1, 2), entity(1, 3), entity(1, 4)}));

  // 300 distinct neighbours against the largest limit.
  EntityId hub = entity(2, 1);
  // The ids differ only in their second number, so all 300 are distinct and exceed 256 by 44. A
  // silently shortened list would look complete to the caller, hence an error.
  for (uint64_t sequence = 1; sequence <= 300; ++sequence) link(edge(hub, 1, entity(3, sequence)));
  expect_error(ask(hub, 0, 256), Error::Kind::InvalidInput,
               "neighbor result exceeds requested complete-result limit");
}

TEST_F(Neighbours, RequestsAreCheckedBeforeAnyRead) {
  // A limit of 257 is refused before the graph header is read, even when it could not be.
  db().set_poisoned();
  // If the header were read first, the poisoned handle would produce a different error from this
  // one.
  expect_error(ask(entity(1, 1), 2, 257), Error::Kind::InvalidInput, "neighbor limit exceeds 256");
  // The remaining cases compare ids with stored allocators, so the handle has to be readable
  // again.
  db().clear_poisoned();
  // An id must be below its allocator, which makes 3 the highest known type and 2 the highest
  // known context. Type 0 is unknown while context 0 is valid. The last row pairs a known type
  // with a bad context so that the context check is the one that fires.
  struct Case {
    std::optional<uint64_t> type;
    uint64_t context;
    const char* message;
  } cases[] = {
      {4, 0, "unknown edge type identity"},  // equal to the edge-type allocator
      {0, 0, "unknown edge type identity"},
      {std::nullopt, 3, "unknown graph context identity"},  // equal to the context allocator
      {1, 3, "unknown graph context identity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // This entity has neither a row nor edges, yet the error is InvalidInput and not NotFound: the
    // identity checks come before the existence check.
    expect_error(ask(entity(1, 1), 2, 10, c.type, c.context), Error::Kind::InvalidInput, c.message);
  }
}

TEST_F(Neighbours, AnEntityWithoutEdgesMustExist) {
  EntityId lonely = entity(1, 7);
  // With no edge read, the row decides between an empty answer and an unknown entity.
  expect_error(ask(lonely), Error::Kind::NotFound, "graph endpoint");
  add_row(lonely);
  // An empty answer fits even a limit of 0, since zero results do not exceed it.
  auto empty = ask(lonely, 2, 0);
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_TRUE(empty->empty());
  // An entity whose only edges are of another type reads no edge of the asked type, so its
  // row must exist.
  link(edge(entity(1, 8), 2, entity(1, 9)));
  // (1, 8) does have an edge, but of type 2, and the request filters on type 1. Edges skipped by
  // the filter do not count as proof that the entity exists.
  auto other_type = ask(entity(1, 8), 2, 256, 1);
  expect_error(other_type, Error::Kind::NotFound, "graph endpoint");
  add_row(entity(1, 8));
  auto none_of_type = ask(entity(1, 8), 2, 0, 1);
  ASSERT_TRUE(none_of_type) << none_of_type.error().display();
  EXPECT_TRUE(none_of_type->empty());
}

TEST_F(Neighbours, DamageAndMissingFeaturePassThrough) {
  EntityId a = entity(1, 1);
  // A reverse record carries its meaning in the key, and its value must be empty. The one byte
  // stored here breaks that rule, and the incoming query for `a` meets it.
  put(edge_record_key(kReverseEdgeTag, edge(entity(1, 2), 1, a), 0), {0x01});
  auto damaged = ask(a, 1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(damaged.error().message(), "nonempty reverse edge marker");

  // Declared before the database so that it is destroyed after it, which keeps the directory in
  // place until the database has closed.
  testing::TempDir other;
  Database plain = testing::open_ok(other.sub("db"));
  NeighbourRequest request;
  request.entity = a;
  // Called directly because ask() is tied to the fixture's own database, where the graph feature
  // is on.
  expect_error(neighbours(plain, request), Error::Kind::InvalidInput,
               "graph feature is not enabled");
}

}  // namespace neighbours_test
}  // namespace zorvial::engine
