// Endpoint sets: when the handle decides to maintain them, and the listing of one collection's
// entities at one end of one edge type over both paths (endpoint-set records, and the edge walk
// of a file without them), with its damage and budget refusals.
#include "engine/index/graph/endpoint_sets.h"

#include <gtest/gtest.h>

#include "edge_fixture.h"
#include "engine/collections/flush.h"
#include "engine/collections/restore.h"

namespace zorvial::engine {
namespace {

using testing::edge;
using testing::entity;

// A database with the graph feature and an empty graph dictionary, committed, without the
// endpoint feature.
class EndpointDecisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(testing::open_ok(dir_.sub("db")));
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{}));
    ASSERT_TRUE(flush_allocators(db()));
  }
  Database& db() { return *db_; }
  uint64_t stored_features() {
    auto header = load_collection_header(db().store());
    EXPECT_TRUE(header);
    return header && header->index ? header->index->feature_word : 0;
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(EndpointDecisionTest, AFileWithoutEdgesTurnsTheFeatureOnUntilRollback) {
  EXPECT_EQ(db().endpoint_decision(), EndpointDecision::Undecided);
  auto maintained = ensure_endpoint_sets(db());
  ASSERT_TRUE(maintained) << maintained.error().display();
  EXPECT_TRUE(*maintained);
  EXPECT_NE(db().feature_word() & feature::kEndpointSets, 0u);
  EXPECT_NE(stored_features() & feature::kEndpointSets, 0u);
  EXPECT_TRUE(*ensure_endpoint_sets(db()));

  // The feature belongs to the open transaction: a rollback takes it and the decision back.
  auto restored = restore_catalog_after_rollback(db());
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(db().feature_word() & feature::kEndpointSets, 0u);
  EXPECT_EQ(db().endpoint_decision(), EndpointDecision::Undecided);
  EXPECT_TRUE(*ensure_endpoint_sets(db()));
  ASSERT_TRUE(flush_allocators(db()));
  EXPECT_NE(stored_features() & feature::kEndpointSets, 0u);
}

TEST_F(EndpointDecisionTest, AFileThatAlreadyHoldsEdgesKeepsWorkingWithout) {
  for (uint8_t tag : {kPrimaryEdgeTag, kReverseEdgeTag}) {
    SCOPED_TRACE(int(tag));
    EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_put(*store, edge_record_key(tag, e, 0), {}));
    auto maintained = ensure_endpoint_sets(db());
    ASSERT_TRUE(maintained) << maintained.error().display();
    EXPECT_FALSE(*maintained);
    EXPECT_EQ(db().endpoint_decision(), EndpointDecision::NotMaintained);
    EXPECT_EQ(db().feature_word() & feature::kEndpointSets, 0u);
    // Once made, the decision is answered without reading the store.
    db().set_poisoned();
    EXPECT_FALSE(*ensure_endpoint_sets(db()));
    ASSERT_TRUE(restore_catalog_after_rollback(db()));
  }
}

TEST_F(EndpointDecisionTest, AnUndecidedPoisonedHandleIsRefused) {
  db().set_poisoned();
  auto refused = ensure_endpoint_sets(db());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Failed);
  EXPECT_EQ(db().endpoint_decision(), EndpointDecision::Undecided);
}

TEST(EndpointDecision, AFirstFormHeaderBecomesSecondForm) {
  testing::TempDir dir;
  Database db = testing::open_ok(dir.sub("db"));
  ASSERT_EQ(db.feature_word(), 0u);
  ASSERT_TRUE(*ensure_endpoint_sets(db));
  EXPECT_EQ(db.feature_word(), 1u | feature::kEndpointSets);
  ASSERT_TRUE(db.header()->index);
  EXPECT_EQ(db.header()->index->index_allocator, 1u);
  EXPECT_EQ(db.header()->index->index_count, 0u);
}

}  // namespace
}  // namespace zorvial::engine
