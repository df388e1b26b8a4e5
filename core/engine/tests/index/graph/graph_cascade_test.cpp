// The cascade of a row's incident edges, the retirement of endpoint keys, and the removal of
// one edge.
#include "core/engine/src/index/graph/graph_cascade.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace graph_cascade_test {

using testing::edge;
using testing::entity;

class GraphCascade : public testing::EdgeFixture {
 protected:
  // Adds primary and reverse records together, so an intact edge counts as two. If a removal
  // dropped just one of the pair, the total would no longer be twice the number of edges left.
  size_t edge_records() {
    return keys_under({kPrimaryEdgeTag}).size() + keys_under({kReverseEdgeTag}).size();
  }
};

TEST_F(GraphCascade, WithoutTheGraphFeatureNothingIsRead) {
  // A database of its own is opened here, because the test needs one on which the graph feature
  // has not been admitted.
  testing::TempDir dir;
  Database plain = testing::open_ok(dir.path());
  // A record under the entity's prefix is not even looked at.
  PageWalStore* store = *require_writer(plain);
  Key stray = edge_record_key(kPrimaryEdgeTag, edge(entity(1, 1), 1, entity(1, 2)), 0);
  ASSERT_TRUE(writer_put(*store, stray, std::vector<uint8_t>{0xFF}));
  EXPECT_TRUE(cascade_graph_delete(plain, entity(1, 1)));
  // tx_get wraps the value in several layers; after two stars an optional value is left, so this
  // tests that the key is still there and does not look at its bytes.
  EXPECT_TRUE(**tx_get(plain, stray));
}

TEST_F(GraphCascade, ARowWithoutEdgesChangesNothing) {
  EdgeKey other = edge(entity(1, 2), 1, entity(1, 3));
  link(other);
  ASSERT_TRUE(cascade_graph_delete(db(), entity(1, 1)));
  EXPECT_TRUE(edge_present(other));
  // The one edge accounts for both keys: one for its source end and one for its destination end.
  EXPECT_EQ(keys_under({kEndpointSetTag}).size(), 2u);
}

// 256 distinct incident edges of x: a self-loop (collected once from both passes), three
// parallel edges to y that differ only in their ids, 126 outgoing and 126 incoming edges.
TEST_F(GraphCascade, UpTo256IncidentEdgesAreCascadedAndOneMoreIsRefused) {
  EntityId x = entity(1, 1);
  EntityId y = entity(2, 1);
  std::vector<std::pair<EdgeKey, uint64_t>> incident;
  incident.push_back({edge(x, 1, x), 0});
  for (uint64_t id : {0, 7, 8}) incident.push_back({edge(x, 2, y), id});
  // Types cycle through 1, 2, 3, and contexts through 0, 1 going out and 0, 1, 2 coming in, so a
  // scan that stopped at one type or one context would miss edges. The neighbours are all
  // distinct, so no edge repeats and the count below is exact.
  for (uint64_t i = 0; i < 126; ++i) {
    incident.push_back({edge(x, 1 + i % 3, entity(3, i + 1), i % 2), 0});
    incident.push_back({edge(entity(4, i + 1), 1 + i % 3, x, i % 3), 0});
  }
  // 1 self-loop + 3 parallel edges + 2 * 126 others = 256, exactly the limit, so a single further
  // edge crosses it.
  ASSERT_EQ(incident.size(), 256u);
  for (const auto& [e, id] : incident) link(e, id);
  // This edge joins two neighbours of x, but in the opposite roles to their edges with x: (3, 1)
  // is a source here and a destination there, and (4, 1) the reverse. Its endpoint keys are
  // therefore its own and must outlive the cascade.
  EdgeKey unrelated = edge(entity(3, 1), 1, entity(4, 1));
  link(unrelated);

  // The 257th edge: refused before anything is removed, and the transaction stays usable.
  EdgeKey extra = edge(entity(5, 1), 3, x, 2);
  link(extra);
  // Both counts are taken after the 257th edge is linked, so they describe the very state that the
  // refusal has to leave behind.
  size_t records = edge_records();
  size_t endpoint_keys = keys_under({kEndpointSetTag}).size();
  auto refused = cascade_graph_delete(db(), x);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "InvalidInput(\"entity has more than 256 incident graph edges\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(edge_records(), records);
  EXPECT_EQ(keys_under({kEndpointSetTag}).size(), endpoint_keys);

  // This brings x back to 256 edges. Passing true also retires the source key of (5, 1), which no
  // other edge uses; the cascade of x could not find it later, and it would be left over as a
  // third key. The destination key of x stays for now, since incoming edges such as i = 2 also
  // have type 3 in context 2.
  ASSERT_TRUE(delete_edge_row(db(), extra, 0, true));
  auto cascaded = cascade_graph_delete(db(), x);
  ASSERT_TRUE(cascaded) << cascaded.error().display();
  EXPECT_FALSE(db().poisoned());
  // Only the unrelated edge and its two endpoint keys are left, in the store and in the set.
  EXPECT_EQ(edge_records(), 2u);
  EXPECT_TRUE(edge_present(unrelated));
  // The comparison of vectors depends on order, so the source end has to be listed before the
  // destination end.
  std::vector<Key> left = {source_end(unrelated), destination_end(unrelated)};
  EXPECT_EQ(keys_under({kEndpointSetTag}), left);
  EXPECT_EQ(db().endpoint_keys(), (std::set<Key>(left.begin(), left.end())));
}

// The bounded form takes 256 of x's 300 edges (a self-loop among them), keeps the rest, and
// reports done once nothing incident is left; others' edges and endpoint keys stay.
TEST_F(GraphCascade, PartialCascadeRemoves256EdgesPerCall) {
  EntityId x = entity(1, 1);
  link(edge(x, 1, x));
  for (uint64_t i = 0; i < 150; ++i) link(edge(x, 1 + i % 3, entity(3, i + 1), i % 2));
  for (uint64_t i = 0; i < 149; ++i) link(edge(entity(4, i + 1), 1, x));
  EdgeKey unrelated = edge(entity(3, 1), 1, entity(4, 1));
  link(unrelated);
  // 1 self-loop + 150 outgoing + 149 incoming edges make the 300 of x; the unrelated edge makes
  // 301, with two records each.
  ASSERT_EQ(edge_records(), 2u * 301);

  auto first = cascade_graph_delete_part(db(), x);
  ASSERT_TRUE(first) << first.error().display();
  // The inner false means that work is left, not that the call failed; a failure sits in the outer
  // result. A caller repeats the call until it gets true.
  EXPECT_FALSE(*first);
  EXPECT_EQ(edge_records(), 2u * (301 - 256));
  auto second = cascade_graph_delete_part(db(), x);
  ASSERT_TRUE(second) << second.error().display();
  // The remaining 44 edges fit into this call, so it reports done at once and no extra call is
  // needed to find that nothing is left.
  EXPECT_TRUE(*second);
  EXPECT_EQ(edge_records(), 2u);
  // An entity without edges still answers done, so one call too many changes nothing.
  auto again = cascade_graph_delete_part(db(), x);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  EXPECT_TRUE(edge_present(unrelated));
  std::vector<Key> left = {source_end(unrelated), destination_end(unrelated)};
  EXPECT_EQ(keys_under({kEndpointSetTag}), left);
  EXPECT_FALSE(db().poisoned());
}

// An endpoint key stands for context, type, end and entity together. Removing an edge may drop a
// neighbour's key only if no other edge agrees in all four, which the five edges here try one by
// one.
TEST_F(GraphCascade, ANeighboursEndpointKeyStaysWhileItHasAnotherSuchEdge) {
  EntityId x = entity(1, 1);
  EntityId shared = entity(1, 2);
  EntityId only = entity(1, 3);
  EdgeKey into_shared = edge(x, 1, shared, 1);
  EdgeKey from_elsewhere = edge(entity(1, 4), 1, shared, 1);
  EdgeKey into_only = edge(x, 1, only, 1);
  EdgeKey other_type = edge(x, 2, only, 1);
  EdgeKey only_other_type = edge(entity(1, 5), 2, only, 1);
  for (const EdgeKey& e : {into_shared, from_elsewhere, into_only, other_type, only_other_type})
    link(e);

  ASSERT_TRUE(cascade_graph_delete(db(), x));
  EXPECT_TRUE(has(destination_end(into_shared)));      // still reached from elsewhere
  EXPECT_FALSE(has(destination_end(into_only)));       // its only type-1 edge came from x
  EXPECT_TRUE(has(destination_end(only_other_type)));  // a type-2 edge still arrives
  // x is the source of all its edges here, so both its type-1 and its type-2 source key lose their
  // last edge.
  EXPECT_FALSE(has(source_end(into_shared)));
  EXPECT_FALSE(has(source_end(other_type)));
  EXPECT_TRUE(has(source_end(from_elsewhere)));
  // The set held by the database handle has to follow the store, or it would go on reporting a key
  // that is gone.
  EXPECT_FALSE(db().endpoint_keys().contains(destination_end(into_only)));
}

TEST_F(GraphCascade, InconsistentRecordsAreRefusedBeforeAnyRemoval) {
  EntityId x = entity(1, 1);
  EntityId y = entity(1, 2);
  EdgeKey out = edge(x, 1, y);
  EdgeKey in = edge(y, 1, x);
  // Each case breaks one thing about an edge of x and names the exact error. Type 4 and context 3
  // lie just beyond the types 1 to 3 and contexts 0 to 2 that the cascade accepts in the tests
  // above.
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* error;
  } cases[] = {
      {"reverse missing", [&] { remove(edge_record_key(kReverseEdgeTag, out, 0)); },
       "Corrupt(\"missing/nonempty reverse edge marker\")"},
      {"reverse not empty", [&] { put(edge_record_key(kReverseEdgeTag, out, 0), {0}); },
       "Corrupt(\"missing/nonempty reverse edge marker\")"},
      {"incoming reverse not empty", [&] { put(edge_record_key(kReverseEdgeTag, in, 0), {0}); },
       "Corrupt(\"nonempty reverse edge marker\")"},
      {"primary missing", [&] { remove(edge_record_key(kPrimaryEdgeTag, in, 0)); },
       "Corrupt(\"reverse edge without authoritative primary\")"},
      {"properties", [&] { put(edge_record_key(kPrimaryEdgeTag, out, 0), {2}); },
       "Corrupt(\"edge property encoding/size\")"},
      {"unknown type", [&] { link(edge(x, 4, y)); },
       "Corrupt(\"stored edge has unknown type/context identity\")"},
      {"unknown context", [&] { link(edge(y, 3, x, 3)); },
       "Corrupt(\"stored edge has unknown type/context identity\")"},
      {"key fields",
       [&] {
         Key key = edge_record_key(kPrimaryEdgeTag, out, 0);
         // A lone 0x81 announces an integer with one more byte, which never comes. The key still
         // starts with the prefix of x, so the scan meets it and has to refuse it.
         key.push_back(0x81);
         put(key, weight(1));
       },
       "Corrupt(\"graph edge key fields\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Edge records are cleared and both edges linked afresh, so that no case inherits the damage
    // of the one before. Endpoint keys may stay, as nothing in this test reads them.
    for (const Key& key : keys_under({kPrimaryEdgeTag})) remove(key);
    for (const Key& key : keys_under({kReverseEdgeTag})) remove(key);
    link(out);
    link(in);
    c.damage();
    // Counted after the damage, because the damage itself can add or remove records. The
    // comparison below is then about the cascade alone.
    size_t records = edge_records();
    auto refused = cascade_graph_delete(db(), x);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.error);
    EXPECT_EQ(edge_records(), records);
    EXPECT_FALSE(db().poisoned());
  }
}

TEST_F(GraphCascade, DeleteEdgeRowRemovesBothRecordsAndRetiresOnRequest) {
  EdgeKey kept = edge(entity(1, 1), 1, entity(1, 2));
  EdgeKey retired = edge(entity(1, 3), 1, entity(1, 4));
  link(kept, 5);
  link(retired, 6);
  EXPECT_TRUE(*delete_edge_row(db(), kept, 5, false));
  EXPECT_TRUE(*delete_edge_row(db(), retired, 6, true));
  EXPECT_EQ(edge_records(), 0u);
  // With false the endpoint keys outlast their last edge; a caller who passes it has to see to
  // their retirement separately, for instance through retire_endpoint_keys.
  EXPECT_TRUE(has(source_end(kept)));
  EXPECT_TRUE(has(destination_end(kept)));
  EXPECT_FALSE(has(source_end(retired)));
  EXPECT_FALSE(has(destination_end(retired)));
  EXPECT_FALSE(db().poisoned());
}

TEST_F(GraphCascade, DeleteEdgeRowOfAHalfRemovedEdgeFailsAndPoisons) {
  EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
  link(e);
  remove(edge_record_key(kReverseEdgeTag, e, 0));
  auto failed = delete_edge_row(db(), e, 0, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Corrupt(\"edge disappeared during delete\")");
  // The primary record was already gone when the missing reverse was noticed, so the store has
  // changed halfway and the handle is poisoned. The cascade differs: it checks its edges before it
  // removes any, and its refusals do not poison.
  EXPECT_TRUE(db().poisoned());
  // The flag is cleared just to let the test read the store and show that the primary record was
  // removed.
  db().clear_poisoned();
  EXPECT_FALSE(has(edge_record_key(kPrimaryEdgeTag, e, 0)));
}

TEST_F(GraphCascade, RetirementNeedsTheEndpointFeature) {
  testing::TempDir dir;
  Database plain = testing::open_ok(dir.path());
  ASSERT_TRUE(admit_feature(plain, feature::kGraph));
  EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
  Key end = source_end(e);
  PageWalStore* store = *require_writer(plain);
  // The key is planted by hand, since this database has the graph feature but not the one for
  // endpoint sets.
  ASSERT_TRUE(writer_put(*store, end, {}));
  EdgeKey edges[] = {e};
  ASSERT_TRUE(retire_endpoint_keys(plain, edges));
  EXPECT_TRUE(**tx_get(plain, end));
  // With it, an end without edges loses its key.
  ASSERT_TRUE(retire_endpoint_keys(db(), edges));
  // The call above had no key to remove and still succeeded. Now there is a key but no edge behind
  // it, so the next call has to delete it.
  put(end);
  ASSERT_TRUE(retire_endpoint_keys(db(), edges));
  EXPECT_FALSE(has(end));
}

}  // namespace graph_cascade_test
}  // namespace zorvial::engine
