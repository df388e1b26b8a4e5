/*
 * Exercises counters that are kept in memory while a transaction runs and written to the store by
 * flush_allocators. Row changes gather as one delta entry per collection; a count read adds the
 * entry to the stored record, and the flush folds it in and empties the map. The same flush writes
 * back a cached entity sequence and a dirty edge id. Later tests plant damaged records and
 * impossible deltas to pin which step reports them, and what a failed or read-only flush leaves
 * behind.
 */
#include "core/engine/src/catalog/collections/row_count.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace row_count_test {

using Buf = std::vector<uint8_t>;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr CollectionId k3{3}, k5{5}, k7{7}, k9{9};

// A database whose header admits live row counts; `counted` puts a count record.
class RowCountTest : public ::testing::Test {
 protected:
  // The feature bit has to be admitted before any counting: without it a count reads as "none" and
  // a touch answers false, so the tests below would have nothing to observe.
  void SetUp() override {
    db_.emplace(testing::open_ok(dir_.sub("db")));
    ASSERT_TRUE(admit_feature(db(), feature::kLiveRowCounts));
  }
  Database& db() { return *db_; }
  // Writes past the counting code, straight into the tree, so a test can plant a record that the
  // encoder would not produce.
  void put(const Buf& key, const Buf& value) {
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_put(*store, key, value));
  }
  void counted(CollectionId c, uint64_t live, uint64_t revision) {
    auto value = encode_live_row_count({live, revision});
    put(collection_key_prefix(kLiveRowCountTag, c), Buf(value.begin(), value.end()));
  }
  // The stored record in the transaction's view.
  LiveRowCount stored(CollectionId c) {
    Key key = collection_key_prefix(kLiveRowCountTag, c);
    auto found = tx_get(db(), key);
    // Three layers are peeled in order: the engine's result, the store's own result, then the
    // optional that is empty when the key is absent.
    EXPECT_TRUE(found && *found && **found);
    return *decode_live_row_count(***found);
  }
  // Folds the three outcomes into one string, so that a single comparison tells an error, a
  // missing count and a number apart.
  std::string count(CollectionId c) {
    auto r = live_row_count(db(), c);
    if (!r) return r.error().display();
    return *r ? std::to_string(**r) : "none";
  }
  void commit() { ASSERT_TRUE(flush_allocators(db())); }

  // Declared before db_, so it is destroyed after it: the database goes away while its directory
  // object still exists.
  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(RowCountTest, CountsAndDeltasThroughACommit) {
  counted(k3, 10, 1);
  // This revision is already at the top of its range, so the commit below shows whether it wraps.
  counted(k5, 2, kMax);
  counted(k7, 5, 4);
  commit();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(increment_live_row_count(db(), k3));
  ASSERT_TRUE(increment_live_row_count(db(), k5));
  ASSERT_TRUE(increment_live_row_count(db(), k7));
  ASSERT_TRUE(decrement_live_row_count(db(), 6, k7));
  ASSERT_TRUE(increment_live_row_count(db(), k9));  // no record: not counted, no entry
  // Visible before the commit: the record's 10 plus a pending delta of 3.
  EXPECT_EQ(count(k3), "13");
  EXPECT_EQ(count(k7), "5");
  EXPECT_EQ(count(k9), "none");
  // k7's entry stays although its changes cancelled out, so k3, k5 and k7 make three entries.
  EXPECT_EQ(db().row_count_deltas().size(), 3u);
  EXPECT_EQ(db().row_count_deltas().at(k7).delta, 0);

  commit();
  EXPECT_TRUE(db().row_count_deltas().empty());
  // 10 + 3 = 13, and one flush moves the revision one step, from 1 to 2, however many increments
  // it folds in.
  EXPECT_EQ(stored(k3), (LiveRowCount{13, 2}));
  EXPECT_EQ(stored(k5), (LiveRowCount{3, kMax}));  // the revision stays at the maximum
  EXPECT_EQ(stored(k7), (LiveRowCount{5, 4}));     // a delta of 0 is not rewritten
  EXPECT_EQ(count(k3), "13");

  // Without the feature bit nothing is counted, whatever the store holds.
  CollectionHeader first_form = *db().header();
  // Dropping the header's index part takes the feature bit with it, while the record of 13 rows is
  // still stored.
  first_form.index.reset();
  db().set_header(first_form);
  EXPECT_EQ(count(k3), "none");
  EXPECT_FALSE(*touch_row_count_delta(db(), k3));
}

TEST_F(RowCountTest, DomainOverflowAndDamage) {
  counted(k3, 0, 1);
  counted(k5, 1, 1);
  put(collection_key_prefix(kLiveRowCountTag, k9), Buf(15, 0));

  // A delete the record did not count takes the count below 0.
  ASSERT_TRUE(decrement_live_row_count(db(), 1, k3));
  // The decrement only moves the delta and succeeds; it is the read, adding 0 and -1, that finds
  // the result out of range.
  EXPECT_EQ(count(k3), "Corrupt(\"live row count left its domain\")");

  // Creates the entry for k5, so that the loop can reach it with at() and set its delta directly.
  ASSERT_TRUE(touch_row_count_delta(db(), k5));
  for (int64_t edge : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    db().row_count_deltas().at(k5).delta = edge;
    // The sign picks the direction that would overflow: one more at the maximum, one less at the
    // minimum.
    auto r = edge > 0 ? increment_live_row_count(db(), k5) : decrement_live_row_count(db(), 1, k5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "InvalidInput(\"live row count delta overflow\")");
    EXPECT_EQ(db().row_count_deltas().at(k5).delta, edge);  // unchanged
  }

  // k9 has no entry yet, so its first increment has to read the 15-byte record and fails there
  // instead of starting a delta on top of it.
  auto damaged = increment_live_row_count(db(), k9);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().display(), "Corrupt(\"live row count record length\")");
  EXPECT_EQ(count(k9), "Corrupt(\"live row count record length\")");

  // The dropping collection is not counted by a touch; the count read still sees it.
  db().set_dropping(k7);
  counted(k7, 4, 1);
  EXPECT_FALSE(*touch_row_count_delta(db(), k7));
  EXPECT_EQ(count(k7), "4");

  db().set_poisoned();
  EXPECT_FALSE(*touch_row_count_delta(db(), k7));  // dropping: decided before any read
  // The failed increment above left no entry for k9, so the touch needs the store and meets the
  // poisoned handle before the damaged record.
  EXPECT_EQ(touch_row_count_delta(db(), k9).error().kind(), Error::Kind::Failed);
  EXPECT_EQ(live_row_count(db(), k7).error().kind(), Error::Kind::Failed);
  EXPECT_TRUE(*touch_row_count_delta(db(), k5));  // an entry answers without a read
}

TEST_F(RowCountTest, EntitySequencesAgreeAndFlushAtCommit) {
  ASSERT_TRUE(write_entity_sequence(db(), k3, 42));
  EXPECT_EQ(*read_entity_sequence(db(), k3), 42u);
  // The cache says 43 while the record holds 42; this difference is what the flush has to write.
  db().cached_sequence() = CachedSequence{k3, 43, 42};
  commit();
  // Kept, with its record now holding the cached value.
  EXPECT_EQ(db().cached_sequence(), (CachedSequence{k3, 43, 43}));
  EXPECT_EQ(*read_entity_sequence(db(), k3), 43u);
  EXPECT_EQ(*read_sequence_span(db(), k3), 43u);

  // A damaged copy and a zero copy are skipped; two good copies that differ conflict.
  put(collection_replica_key(kEntitySequenceTag, k3, 0), Buf(2081, 7));
  Buf zero(8, 0);
  put(collection_replica_key(kEntitySequenceTag, k3, 1),
      *encode_metadata_record(kEntitySequenceMagic, zero));
  // Copy 2 is the only one left that holds 43, and it is enough. The zero copy is well formed and
  // sealed, so it is passed over for its value.
  EXPECT_EQ(*read_entity_sequence(db(), k3), 43u);
  Buf other(8, 0);
  // One non-zero byte makes copy 0 a valid record again, with a value other than the 43 in copy 2.
  other[7] = 9;
  put(collection_replica_key(kEntitySequenceTag, k3, 0),
      *encode_metadata_record(kEntitySequenceMagic, other));
  EXPECT_EQ(read_entity_sequence(db(), k3).error().display(),
            "Corrupt(\"conflicting metadata copies\")");
  // No sequence was ever written for k5: the read reports an error and does not answer 0.
  EXPECT_EQ(read_entity_sequence(db(), k5).error().display(),
            "Corrupt(\"all metadata copies missing or damaged\")");
}

TEST_F(RowCountTest, FlushWritesTheDirtyEdgeIdAllocatorOnce) {
  db().cached_edge_id() = 5;  // cached but clean: discarded, not written
  commit();
  EXPECT_FALSE(db().cached_edge_id());
  // Copy 0 is absent, which shows that the clean value was dropped without a write.
  EXPECT_FALSE(**tx_get(db(), edge_id_allocator_key(0)));

  db().cached_edge_id() = 9;
  db().set_edge_id_dirty(true);
  commit();
  // The cached id is dropped even after it was written, unlike the cached sequence, which a flush
  // keeps.
  EXPECT_FALSE(db().cached_edge_id());
  EXPECT_FALSE(db().edge_id_dirty());
  for (uint8_t copy = 0; copy < 3; ++copy) {
    auto record = tx_get(db(), edge_id_allocator_key(copy));
    ASSERT_TRUE(record && *record && **record);
    EXPECT_EQ(*decode_edge_id_allocator(***record), 9u);
  }
}

// A flush that fails after its writer check poisons the handle; the count records are written
// in ascending collection order, so only those before the failing entry reach the transaction.
TEST(RowCountFlushTest, FailuresPoisonAndCountsGoInCollectionOrder) {
  struct Case {
    CollectionId bad;
    bool good_written;
  } cases[] = {{k7, true}, {k3, false}};
  // With k7 bad, k3 comes first and its record is written. With k3 bad, the flush stops before it
  // gets to k7.
  for (const Case& c : cases) {
    testing::TempDir dir;
    Database db = testing::open_ok(dir.sub("db"));
    CollectionId good = c.bad == k7 ? k3 : k7;
    // The good entry is inserted first in both cases, so the expected result depends on collection
    // order and not on insertion order.
    db.row_count_deltas()[good] = RowCountDelta{4, 1, 1};
    // 0 with a delta of -1 would give -1, which the flush refuses.
    db.row_count_deltas()[c.bad] = RowCountDelta{0, 1, -1};
    db.set_pending_writes(true);
    auto r = flush_allocators(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Corrupt(\"live row count left its domain\")");
    EXPECT_TRUE(db.poisoned());
    EXPECT_FALSE(db.pending_writes());
    EXPECT_TRUE(db.row_count_deltas().empty());
    EXPECT_EQ(require_writer(db).error().kind(), Error::Kind::Failed);
    db.clear_poisoned();  // to look at the transaction's view
    Key key = collection_key_prefix(kLiveRowCountTag, good);
    // A record put before the failure is still in the transaction: the flush does not undo its own
    // writes.
    EXPECT_EQ(**tx_get(db, key) != std::nullopt, c.good_written);
  }

  testing::TempDir dir;
  Database db = testing::open_ok(dir.sub("db"));
  db.set_edge_id_dirty(true);
  auto r = flush_allocators(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Corrupt(\"edge-id allocator marked dirty without a value\")");
  EXPECT_TRUE(db.poisoned());
  // The second flush stops at the writer check, so it answers Failed and not the Corrupt of the
  // first.
  EXPECT_EQ(flush_allocators(db).error().kind(), Error::Kind::Failed);
}

TEST(RowCountFlushTest, ReadOnlyFlushChangesNothing) {
  testing::TempDir dir;
  std::string path = dir.sub("db");
  { Database db = testing::open_ok(path); }
  auto reader = open_snapshot_reader(path, StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  Database& snapshot = snapshot_database(**reader);
  // Gives the flush something to do: a pending flag and a sequence of 2 over a record of 1. The
  // read-only refusal has to come before either is touched, and it must not poison the handle.
  snapshot.set_pending_writes(true);
  snapshot.cached_sequence() = CachedSequence{k3, 2, 1};
  auto r = flush_allocators(snapshot);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::ReadOnly);
  EXPECT_TRUE(snapshot.pending_writes());
  EXPECT_TRUE(snapshot.cached_sequence());
  EXPECT_FALSE(snapshot.poisoned());
}

}  // namespace row_count_test
}  // namespace zorvial::engine
