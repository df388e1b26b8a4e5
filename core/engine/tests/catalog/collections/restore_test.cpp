// The catalog restore after a rollback: an abandoned transaction leaves exactly the committed
// catalog, and a poisoned writer is usable again.
#include "core/engine/src/catalog/collections/restore.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace restore_test {

using testing::open_ok;
using testing::TempDir;

TEST(CatalogRestore, AbandonedCreateLeavesTheCommittedCatalog) {
  TempDir dir;
  Database db = open_ok(dir.path());
  auto kept = db.create_collection("public", "kept", {LayoutField{"n", Kind{Kind::Int}}}, {}, {});
  ASSERT_TRUE(kept && flush_allocators(db));
  auto header_before = *read_collection_header(db);
  uint64_t features_before = db.feature_word();

  ASSERT_TRUE(write_schema_record(db, "sales"));
  auto dropped = db.create_collection("sales", "gone", {LayoutField{"t", Kind{Kind::Text}}},
                                      {DeclaredType{"t", "text"}}, {});
  ASSERT_TRUE(dropped) << dropped.error().display();
  ASSERT_TRUE(db.pending_writes());
  ASSERT_TRUE(restore_catalog_after_rollback(db));

  EXPECT_FALSE(db.poisoned());
  EXPECT_FALSE(db.pending_writes());
  EXPECT_EQ(*read_collection_header(db), header_before);
  EXPECT_EQ(db.feature_word(), features_before);
  EXPECT_EQ(*resolve_collection(db, "sales", "gone"), std::nullopt);
  EXPECT_EQ(collection_layout(db, *kept)->name, "kept");
  // The id and layout id of the abandoned create are handed out again.
  auto again = db.create_collection("public", "again", {}, {}, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *dropped);
  ASSERT_TRUE(flush_allocators(db));
  EXPECT_EQ(collection_layout(db, *again)->layout_id, 2u);
}

TEST(CatalogRestore, PoisonedWriterIsUsableAgain) {
  TempDir dir;
  Database db = open_ok(dir.path());
  db.set_poisoned();
  auto refused = db.create_collection("public", "c", {}, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Failed);
  // A store poisoned by a failed write is rebuilt too.
  db.store().poison();
  ASSERT_TRUE(restore_catalog_after_rollback(db));
  EXPECT_FALSE(db.store().poisoned());
  ASSERT_TRUE(db.create_collection("public", "c", {}, {}, {}));
  ASSERT_TRUE(flush_allocators(db));
}

TEST(CatalogRestore, SnapshotHandleIsReadOnly) {
  TempDir dir;
  { open_ok(dir.path()); }
  auto reader = open_snapshot_reader(dir.path(), StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  auto r = restore_catalog_after_rollback(snapshot_database(**reader));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::ReadOnly);
}

// The bulk scope depth is the open transaction's: a restore sets it back to 0, also one that
// follows a failed write, while a commit leaves it as it is.
TEST(CatalogRestore, BulkDepthBackToZero) {
  TempDir dir;
  Database db = open_ok(dir.path());
  EXPECT_EQ(db.bulk_depth(), 0u);
  db.set_bulk_depth(3);
  ASSERT_TRUE(db.create_collection("public", "c", {}, {}, {}));
  ASSERT_TRUE(flush_allocators(db));
  EXPECT_EQ(db.bulk_depth(), 3u);
  ASSERT_TRUE(restore_catalog_after_rollback(db));
  EXPECT_EQ(db.bulk_depth(), 0u);

  db.set_bulk_depth(UINT32_MAX);
  db.set_poisoned();
  db.store().poison();
  ASSERT_TRUE(restore_catalog_after_rollback(db));
  EXPECT_EQ(db.bulk_depth(), 0u);
  // A handle moved onto another keeps its depth.
  db.set_bulk_depth(2);
  TempDir other_dir;
  Database other = open_ok(other_dir.path());
  other = std::move(db);
  EXPECT_EQ(other.bulk_depth(), 2u);
}

}  // namespace restore_test
}  // namespace zorvial::engine
