// Unlink of a tuple's parallel edges, its refusals and damage reports, the edge counts, and the
// endpoint-set invariant after unlink and after the row-delete cascade.
#include "core/engine/src/index/graph/unlink.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine::testing {
namespace unlink_test {

class UnlinkTest : public EdgeFixture {
 protected:
  // The base SetUp must run first because the name is written into the database it prepares.
  // Naming type 1 lets tests call unlink by name; other types are addressed by number through
  // unlink_edges.
  void SetUp() override {
    EdgeFixture::SetUp();
    ASSERT_TRUE(write_graph_name(db(), GraphName{"knows", 1, kEdgeTypeName}));
  }
  // The endpoint keys the edges call for: one per (context, type, direction, entity) that has
  // an edge there, computed from the primary records.
  std::set<Key> expected_endpoints() {
    // A set folds the ends that parallel edges share, so five edges of one tuple still call for
    // two keys.
    std::set<Key> keys;
    for (const Key& key : keys_under({kPrimaryEdgeTag})) {
      auto decoded = decode_edge_key(key, kPrimaryEdgeTag);
      EXPECT_TRUE(decoded);
      // An undecodable key has already been recorded as a failure, and skipping it avoids reading
      // an error result as an edge.
      if (!decoded) continue;
      keys.insert(source_end(decoded->edge));
      keys.insert(destination_end(decoded->edge));
    }
    return keys;
  }
  // Checks both directions of the invariant at once: a stale endpoint key and a lacking one each
  // make the sets differ. The second check compares only the number of primary and reverse
  // records, not their pairing.
  void expect_endpoint_invariant() {
    std::vector<Key> stored = keys_under({kEndpointSetTag});
    EXPECT_EQ(std::set<Key>(stored.begin(), stored.end()), expected_endpoints());
    EXPECT_EQ(keys_under({kPrimaryEdgeTag}).size(), keys_under({kReverseEdgeTag}).size());
  }
  // `n` parallel edges of one tuple with ids 1..n, written directly.
  void parallel(const EdgeKey& e, uint64_t n) {
    PageWalStore* store = *require_writer(db());
    std::vector<uint8_t> value = weight(1);
    for (uint64_t id = 1; id <= n; ++id) {
      Key p = edge_record_key(kPrimaryEdgeTag, e, id);
      Key r = edge_record_key(kReverseEdgeTag, e, id);
      ASSERT_TRUE(writer_put(*store, p, value));
      // The reverse record stays empty; the weight is kept with the primary alone.
      ASSERT_TRUE(writer_put(*store, r, {}));
    }
    // Once is enough, as all the edges share the tuple and therefore both ends.
    ASSERT_TRUE(write_endpoint_keys(db(), e));
  }
  size_t edge_records() {
    return keys_under({kPrimaryEdgeTag}).size() + keys_under({kReverseEdgeTag}).size();
  }

  const EntityId a_ = entity(1, 1);
  const EntityId b_ = entity(1, 2);
  const EntityId c_ = entity(2, 7);
};

TEST_F(UnlinkTest, NamesAndEmptyTuples) {
  // An unknown type name means there is nothing to unlink, so the answer is false. The next line
  // makes sure that asking did not register the name.
  EXPECT_EQ(*unlink(db(), a_, "never", b_), false);
  EXPECT_FALSE(*read_graph_name(db(), kEdgeTypeName, "never"));
  // One byte over the limit of 128.
  EXPECT_EQ(unlink(db(), a_, std::string(129, 'x'), b_).error().display(),
            "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")");
  EXPECT_EQ(*unlink(db(), a_, "knows", b_), false);
  EXPECT_EQ(edge_records(), 0u);
  // Ids are checked even when there is nothing to delete. Type 4 is past the known types, 0 is not
  // a type, and context 3 is past the known contexts.
  EXPECT_EQ(unlink_edges(db(), edge(a_, 4, b_)).error().display(),
            "InvalidInput(\"unknown edge type identity\")");
  EXPECT_EQ(unlink_edges(db(), edge(a_, 0, b_)).error().display(),
            "InvalidInput(\"unknown edge type identity\")");
  EXPECT_EQ(unlink_edges(db(), edge(a_, 1, b_, 3)).error().display(),
            "InvalidInput(\"unknown graph context identity\")");
  EXPECT_FALSE(db().poisoned());
}

TEST_F(UnlinkTest, RemovesEveryParallelEdgeAndRetiresLoneEnds) {
  EdgeKey tuple = edge(a_, 1, b_);
  link(tuple);
  link(tuple, 5);
  link(tuple, 9);
  EdgeKey other = edge(a_, 1, c_);  // keeps a's source end alive
  link(other);
  EdgeKey elsewhere = edge(b_, 1, c_, 1);  // another context
  link(elsewhere);
  expect_endpoint_invariant();

  // A single call removes all the ids of the tuple: 0, 5 and 9.
  EXPECT_EQ(*unlink(db(), a_, "knows", b_), true);
  for (uint64_t id : {0, 5, 9}) EXPECT_FALSE(edge_present(tuple, id));
  EXPECT_TRUE(edge_present(other));
  // The source end stays because `other` still leaves the same entity with the same type and
  // context. The destination end had no other edge and must go.
  EXPECT_TRUE(has(source_end(tuple)));
  EXPECT_FALSE(has(destination_end(tuple)));
  expect_endpoint_invariant();
  // Left over are `other` and `elsewhere`, which lies in another context.
  EXPECT_EQ(*count_edges(db()), 2u);

  EXPECT_EQ(*unlink_edges(db(), other), true);
  EXPECT_FALSE(has(source_end(other)));
  // Both edges end in the same entity, but endpoint keys are separate per context, so removing the
  // one in context 0 must not retire the key in context 1.
  EXPECT_TRUE(has(destination_end(elsewhere)));
  expect_endpoint_invariant();
  EXPECT_EQ(*unlink(db(), a_, "knows", b_), false);
}

TEST_F(UnlinkTest, ParallelEdgeBound) {
  EdgeKey tuple = edge(a_, 2, b_);
  // One edge more than a single unlink accepts: ids 1 to 65537.
  parallel(tuple, kMaxUnlinkParallelEdges + 1);
  size_t before = edge_records();
  EXPECT_EQ(unlink_edges(db(), tuple).error().display(),
            "InvalidInput(\"more than 65536 parallel edges share this tuple; delete them by id\")");
  // The refusal must come before the first delete, or the tuple would be left half removed.
  EXPECT_EQ(edge_records(), before);
  EXPECT_FALSE(db().poisoned());

  // Without the last id the tuple holds exactly 65536 edges and goes whole.
  remove(edge_record_key(kPrimaryEdgeTag, tuple, kMaxUnlinkParallelEdges + 1));
  remove(edge_record_key(kReverseEdgeTag, tuple, kMaxUnlinkParallelEdges + 1));
  // The bound is inclusive.
  EXPECT_EQ(*unlink_edges(db(), tuple), true);
  EXPECT_EQ(edge_records(), 0u);
  expect_endpoint_invariant();
}

TEST_F(UnlinkTest, DamageIsReportedBeforeAnyDelete) {
  EdgeKey tuple = edge(a_, 1, b_);
  // Each case damages a tuple that holds the intact edges 0 and 5. Id 7 adds a record that lacks
  // its partner, while a put on id 5 overwrites the value of an existing record.
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* error;
  } cases[] = {
      {"reverse without primary", [&] { put(edge_record_key(kReverseEdgeTag, tuple, 7)); },
       "Corrupt(\"reverse edge without authoritative primary\")"},
      {"primary without reverse",
       [&] { put(edge_record_key(kPrimaryEdgeTag, tuple, 7), weight(1)); },
       "Corrupt(\"missing/nonempty reverse edge marker\")"},
      {"nonempty reverse", [&] { put(edge_record_key(kReverseEdgeTag, tuple, 5), {0}); },
       "Corrupt(\"missing/nonempty reverse edge marker\")"},
      {"undecodable properties", [&] { put(edge_record_key(kPrimaryEdgeTag, tuple, 5), {2}); },
       "Corrupt(\"edge property encoding/size\")"},
      {"id segment",
       [&] {
         // The extra bytes follow a complete key of this tuple, so the record still sorts under
         // the tuple's prefix and unlink meets it, but what follows the prefix is not a valid edge
         // id.
         Key key = edge_record_key(kPrimaryEdgeTag, tuple, 0);
         key.insert(key.end(), {0x81, 0x00});
         put(key, weight(1));
       },
       "Corrupt(\"graph edge id segment\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, since a refused unlink deletes nothing. Both families
    // must go, or an old record would trigger the wrong error.
    for (const Key& key : keys_under({kPrimaryEdgeTag})) remove(key);
    for (const Key& key : keys_under({kReverseEdgeTag})) remove(key);
    link(tuple);
    link(tuple, 5);
    c.damage();
    // Counted after the damage, so the damaged record is included. An equal count afterwards shows
    // that the intact edges were not deleted before the error was found.
    size_t before = edge_records();
    EXPECT_EQ(unlink_edges(db(), tuple).error().display(), c.error);
    EXPECT_EQ(edge_records(), before);
    EXPECT_FALSE(db().poisoned());
  }
}

TEST_F(UnlinkTest, EdgeCountsAndTheOneKeyProbe) {
  EXPECT_EQ(*count_edges(db()), 0u);
  EXPECT_FALSE(*has_edge(db()));
  link(edge(a_, 1, b_));
  EXPECT_TRUE(*has_edge(db()));
  link(edge(a_, 1, b_), 3);  // a keyed edge of the same tuple
  link(edge(b_, 2, a_, 2));
  // Each edge has a primary and a reverse record but counts once. Parallel ids count separately,
  // and all contexts are included.
  EXPECT_EQ(*count_edges(db()), 3u);
  // Records after the primary family are not edges.
  put(Key{0x73, 0x81, 0x01});
  EXPECT_EQ(*count_edges(db()), 3u);
  db().set_poisoned();
  // Both calls must report the poisoned handle and not fall back to a count of zero or false.
  EXPECT_EQ(count_edges(db()).error().kind(), Error::Kind::Failed);
  EXPECT_EQ(has_edge(db()).error().kind(), Error::Kind::Failed);
}

TEST_F(UnlinkTest, CheckReverseEdge) {
  EdgeKey tuple = edge(a_, 1, b_);
  // An absent edge is a plain false, not an error.
  EXPECT_FALSE(*check_reverse_edge(db(), tuple, 4));
  link(tuple, 4);
  EXPECT_TRUE(*check_reverse_edge(db(), tuple, 4));
  // The id must match exactly: edge 4 of the tuple does not stand in for edge 0.
  EXPECT_FALSE(*check_reverse_edge(db(), tuple, 0));
  db().set_poisoned();
  EXPECT_EQ(check_reverse_edge(db(), tuple, 4).error().kind(), Error::Kind::Failed);
}

TEST_F(UnlinkTest, CascadeKeepsTheEndpointInvariant) {
  link(edge(a_, 1, b_));
  link(edge(a_, 1, b_), 6);
  link(edge(b_, 1, c_));
  link(edge(c_, 2, a_));
  link(edge(b_, 2, b_));  // a self-loop
  link(edge(c_, 1, b_, 1));
  expect_endpoint_invariant();
  // The cascade removes edges on either side of the entity, across types and contexts. Five of the
  // six touch it, counting the self-loop once, and only the edge from `c_` to `a_` is left.
  ASSERT_TRUE(cascade_graph_delete(db(), b_));
  expect_endpoint_invariant();
  EXPECT_EQ(*count_edges(db()), 1u);
  // This entity is now only a destination, so the last edge has to be found from its incoming
  // side.
  ASSERT_TRUE(cascade_graph_delete(db(), a_));
  expect_endpoint_invariant();
  EXPECT_EQ(*count_edges(db()), 0u);
  // With no edges left, the endpoint set must be empty too, including the keys of context 1.
  EXPECT_TRUE(keys_under({kEndpointSetTag}).empty());
}

}  // namespace unlink_test
}  // namespace zorvial::engine::testing
