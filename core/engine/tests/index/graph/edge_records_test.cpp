// The edge writes: two records per edge without an id, the rewrite of one primary record, and
// the endpoint keys with the transaction's endpoint-key set.
#include "core/engine/src/index/graph/edge_records.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace edge_records_test {

using testing::edge;
using testing::entity;

class EdgeRecords : public testing::EdgeFixture {};

TEST_F(EdgeRecords, AnEdgeWithoutIdIsTwoRecordsAndTheReverseIsEmpty) {
  EdgeKey e = edge(entity(1, 2), 3, entity(4, 5), 1);
  ASSERT_TRUE(write_edge_records(db(), e, weight(1)));
  ASSERT_TRUE(write_edge_records(db(), e, weight(2)));  // the same edge again replaces it

  auto primaries = keys_under({kPrimaryEdgeTag});
  auto reverses = keys_under({kReverseEdgeTag});
  ASSERT_EQ(primaries.size(), 1u);
  ASSERT_EQ(reverses.size(), 1u);
  // Tag plus six integers of two bytes each: no id segment.
  EXPECT_EQ(primaries[0].size(), 13u);
  EXPECT_EQ(reverses[0].size(), 13u);
  auto decoded = decode_edge_key(primaries[0], kPrimaryEdgeTag);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (DecodedEdgeKey{e, 0}));
  EXPECT_EQ(*decode_edge_key(reverses[0], kReverseEdgeTag), (DecodedEdgeKey{e, 0}));
  EXPECT_EQ(get(primaries[0]), weight(2));
  EXPECT_EQ(get(reverses[0]), std::vector<uint8_t>{});
}

TEST_F(EdgeRecords, RewriteReplacesThePrimaryOnly) {
  EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
  put(edge_record_key(kPrimaryEdgeTag, e, 7), weight(1));
  put(edge_record_key(kReverseEdgeTag, e, 7));
  auto written = write_edge_record(db(), e, 7, weight(9));
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_TRUE(*written);
  EXPECT_EQ(get(edge_record_key(kPrimaryEdgeTag, e, 7)), weight(9));
  EXPECT_EQ(get(edge_record_key(kReverseEdgeTag, e, 7)), std::vector<uint8_t>{});
  EXPECT_FALSE(has(edge_record_key(kPrimaryEdgeTag, e, 0)));
  EXPECT_EQ(keys_under({kReverseEdgeTag}).size(), 1u);
}

TEST_F(EdgeRecords, EndpointKeysArePutOncePerTransaction) {
  EntityId a = entity(1, 1);
  EdgeKey to_b = edge(a, 2, entity(1, 2));
  EdgeKey to_c = edge(a, 2, entity(1, 3));
  ASSERT_TRUE(write_endpoint_keys(db(), to_b));
  EXPECT_TRUE(has(source_end(to_b)));
  EXPECT_TRUE(has(destination_end(to_b)));

  // A key the set holds is not put again: removed behind the set's back, it stays absent.
  remove(source_end(to_b));
  ASSERT_TRUE(write_endpoint_keys(db(), to_c));
  EXPECT_FALSE(has(source_end(to_c)));
  EXPECT_TRUE(has(destination_end(to_c)));
  EXPECT_EQ(db().endpoint_keys().size(), 3u);

  // The commit empties the set, so the next transaction puts the key again.
  ASSERT_TRUE(flush_allocators(db()));
  EXPECT_TRUE(db().endpoint_keys().empty());
  ASSERT_TRUE(write_endpoint_keys(db(), to_c));
  EXPECT_TRUE(has(source_end(to_c)));
}

TEST_F(EdgeRecords, SelfLoopHasOneEndpointKeyPerDirection) {
  EntityId a = entity(2, 9);
  EdgeKey loop = edge(a, 1, a, 2);
  ASSERT_TRUE(write_endpoint_keys(db(), loop));
  auto keys = keys_under({kEndpointSetTag});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], endpoint_key(GraphContextId{2}, EdgeTypeId{1}, kSourceEnd, a));
  EXPECT_EQ(keys[1], endpoint_key(GraphContextId{2}, EdgeTypeId{1}, kDestinationEnd, a));
}

TEST_F(EdgeRecords, AFullEndpointKeySetStaysAsItIs) {
  for (uint64_t i = 0; db().endpoint_keys().size() < kMaxCachedEndpointKeys; ++i)
    db().endpoint_keys().insert(
        endpoint_key(GraphContextId{0}, EdgeTypeId{1}, kSourceEnd, entity(9, i + 1)));
  EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
  ASSERT_TRUE(write_endpoint_keys(db(), e));
  EXPECT_TRUE(has(source_end(e)));
  EXPECT_TRUE(has(destination_end(e)));
  EXPECT_EQ(db().endpoint_keys().size(), kMaxCachedEndpointKeys);
  EXPECT_FALSE(db().endpoint_keys().contains(source_end(e)));
}

TEST_F(EdgeRecords, AFailedPutPoisonsTheHandle) {
  EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
  // Every end already written: nothing to put, so a poisoned store is never reached.
  ASSERT_TRUE(write_endpoint_keys(db(), e));
  db().store().poison();
  EXPECT_TRUE(write_endpoint_keys(db(), e));
  EXPECT_FALSE(db().poisoned());

  auto failed = write_edge_records(db(), e, weight(1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Kernel(StorePoisoned)");
  EXPECT_TRUE(db().poisoned());
  EXPECT_EQ(write_edge_record(db(), e, 3, weight(1)).error().kind(), Error::Kind::Failed);
}

}  // namespace edge_records_test
}  // namespace zorvial::engine
