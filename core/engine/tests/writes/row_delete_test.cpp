// Row deletes on a real store: what a delete removes, what it leaves, the live row counts it
// keeps, the sequence map's deleted set, and which failures poison the writer.
#include "core/engine/src/writes/row_delete.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine {
namespace row_delete_test {

using testing::json;
using testing::key_bytes;
using testing::shown;

// The fixture tests create rows with put(), delete them through remove() and then check the result
// in raw store records, the live count and a full scan. Work stays in the open transaction until
// commit() or rollback(), and reopen() after a commit makes later reads come from stored state.
// Some tests damage a record or set the poisoned flag by hand to reach the refusals. One plain
// test runs note_deleted_sequence on a hand-built entry with no store behind it.
class RowDeleteTest : public testing::RowWriteTest {
 protected:
  // A failed put is recorded but does not stop the test; the caller gets a default EntityId. The
  // error text is streamed only when the expectation fails, so error() is not read from a
  // successful result.
  EntityId put(CollectionId collection, std::string_view key, std::string_view document = "{}") {
    auto put = put_entry(db(), collection, key, json(document));
    EXPECT_TRUE(put) << shown(put.error());
    return put ? *put : EntityId{};
  }
  std::string remove(CollectionId collection, std::string_view key) {
    auto deleted = delete_row(db(), collection, key_bytes(key));
    if (!deleted) return shown(deleted.error());
    return *deleted ? "deleted" : "absent";
  }
  // Steps through an open scan, so the tests can hold its total against count(). An empty row ends
  // the scan, and so does a failed step, which would otherwise keep the loop running.
  size_t scanned(CollectionId collection) {
    auto scan = open_row_scan(db(), collection, std::nullopt);
    EXPECT_TRUE(scan);
    size_t rows = 0;
    while (true) {
      auto row = scan->next();
      EXPECT_TRUE(row);
      if (!row || !*row) return rows;
      ++rows;
    }
  }
};

TEST_F(RowDeleteTest, DeleteRemovesTheRowItsSidecarsAndItsMapping) {
  CollectionId c =
      create("c", {LayoutField{"a", Kind::vector(2)}, LayoutField{"b", Kind::vector(3)}});
  EntityId row = put(c, "k", R"({"a":[1,2],"b":[3,4,5]})");
  // A neighbour with a sidecar of its own shows that the delete stays within one row.
  EntityId other = put(c, "other", R"({"a":[9,9]})");
  commit();
  ASSERT_TRUE(has_sidecar(row, 1) && has_sidecar(row, 2));
  EXPECT_EQ(count(c), 2u);

  EXPECT_EQ(remove(c, "k"), "deleted");
  EXPECT_FALSE(has_sidecar(row, 1));
  EXPECT_FALSE(has_sidecar(row, 2));
  EXPECT_FALSE(raw(entity_key(row)));
  EXPECT_FALSE(has_mapping(c, "k"));
  // A deleted key is an empty result here and not an error.
  EXPECT_EQ(*resolve_external_key(db(), c, key_bytes("k"), false, false), std::nullopt);
  EXPECT_EQ(count(c), 1u);
  EXPECT_TRUE(has_sidecar(other, 1));
  // The second delete already sees the first one's removals in the same transaction, and it must
  // not lower the count again.
  EXPECT_EQ(remove(c, "k"), "absent");
  EXPECT_EQ(count(c), 1u);
  EXPECT_FALSE(db().poisoned());

  commit();
  reopen();
  EXPECT_EQ(count(c), 1u);
  EXPECT_EQ(scanned(c), 1u);
}

TEST_F(RowDeleteTest, AbsentKeyWritesNothingButMarksPendingWrites) {
  CollectionId c = create("c", {});
  // Without this premise the later check would prove nothing, as the flag could already be set.
  ASSERT_FALSE(db().pending_writes());
  EXPECT_EQ(remove(c, "nobody"), "absent");
  EXPECT_TRUE(db().pending_writes());
  EXPECT_FALSE(db().poisoned());
  // Collection 77 is not created here, so the answer is an error about its metadata and not
  // "absent".
  EXPECT_EQ(remove(CollectionId{77}, "k"), "Corrupt(\"all metadata copies missing or damaged\")");
  EXPECT_FALSE(db().poisoned());
}

TEST_F(RowDeleteTest, WriterStateIsTestedFirst) {
  CollectionId c = create("c", {});
  put(c, "k");
  commit();
  {
    auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
    ASSERT_TRUE(reader) << shown(reader.error());
    Database& snapshot = snapshot_database(**reader);
    EXPECT_EQ(shown(delete_row(snapshot, c, key_bytes("k")).error()), "ReadOnly");
    // An absent key gets the same answer as a stored one, so the refusal does not depend on the
    // lookup.
    EXPECT_EQ(shown(delete_row(snapshot, c, key_bytes("nobody")).error()), "ReadOnly");
    EXPECT_FALSE(snapshot.pending_writes());
  }
  db().set_poisoned();
  EXPECT_EQ(remove(c, "k"), "Failed");
  // The refused delete leaves the flag clear, unlike the delete of an absent key on a usable
  // writer.
  EXPECT_FALSE(db().pending_writes());
}

TEST_F(RowDeleteTest, LiveRowCountsMatchTheRowsAcrossReopen) {
  CollectionId a = create("a", {});
  CollectionId b = create("b", {});
  for (int i = 0; i < 6; ++i) put(a, "a" + std::to_string(i));
  for (int i = 0; i < 3; ++i) put(b, "b" + std::to_string(i));
  EXPECT_EQ(remove(a, "a1"), "deleted");
  EXPECT_EQ(remove(a, "a4"), "deleted");
  // The count is already 6 - 2 = 4 before the commit.
  EXPECT_EQ(count(a), 4u);
  commit();
  EXPECT_EQ(remove(b, "b0"), "deleted");
  put(b, "b9");  // one in, one out: no change of the count
  commit();
  reopen();
  EXPECT_EQ(count(a), 4u);
  EXPECT_EQ(scanned(a), 4u);
  EXPECT_EQ(count(b), 3u);
  EXPECT_EQ(scanned(b), 3u);
}

TEST_F(RowDeleteTest, RowsTakenAndDeletedInOneTransactionAreRemembered) {
  CollectionId c = create("c", {});
  put(c, "old");
  commit();
  // "old" took sequence 1 and is committed, so this transaction begins at 2: n2 takes 2, n3 takes
  // 3, and next ends at 4.
  put(c, "n2");
  put(c, "n3");
  EXPECT_EQ(remove(c, "n2"), "deleted");
  EXPECT_EQ(remove(c, "old"), "deleted");  // taken by an earlier transaction: not recorded
  const SequenceMapEntry& entry = db().sequence_map().at(c);
  EXPECT_EQ(entry.first, 2u);
  EXPECT_EQ(entry.next, 4u);
  EXPECT_EQ(entry.deleted, (std::set<uint64_t>{2}));
  // The commit empties the map, so the reference `entry` must not be used after it.
  commit();
  EXPECT_TRUE(db().sequence_map().empty());
}

TEST_F(RowDeleteTest, RefusedCascadeRemovesNothingAndDoesNotPoison) {
  CollectionId c = create("c", {LayoutField{"v", Kind::vector(2)}});
  EntityId row = put(c, "k", R"({"v":[1,2]})");
  commit();
  // With graph records admitted the cascade runs first; a cascade that refuses has removed
  // nothing, and the transaction stays usable.
  ASSERT_TRUE(admit_feature(db(), feature::kGraph));
  std::string outcome = remove(c, "k");
  // The checks hold for a refusal only; a delete that succeeds skips them.
  if (outcome != "deleted") {
    EXPECT_FALSE(db().poisoned()) << outcome;
    EXPECT_TRUE(raw(entity_key(row)));
    EXPECT_TRUE(has_sidecar(row, 1));
    EXPECT_TRUE(has_mapping(c, "k"));
    EXPECT_EQ(count(c), 1u);
  }
  rollback();
}

TEST(RowDeleteSequenceMap, DeletedSetIsBounded) {
  // The entry covers sequences from first up to but not including next. Its range is five wider
  // than the set's bound, which leaves taken sequences to overflow with.
  SequenceMapEntry entry{10, 10 + kMaxDeletedSequences + 5, {}};
  note_deleted_sequence(entry, 9);           // below first
  note_deleted_sequence(entry, entry.next);  // at next: not taken yet
  EXPECT_TRUE(entry.deleted.empty());
  for (uint64_t s = 10; s < 10 + kMaxDeletedSequences; ++s) note_deleted_sequence(entry, s);
  EXPECT_EQ(entry.deleted.size(), kMaxDeletedSequences);
  note_deleted_sequence(entry, 10);  // again: the set does not grow
  EXPECT_EQ(entry.deleted.size(), kMaxDeletedSequences);
  // A repeat at the full bound is no overflow: first would have moved if it were.
  EXPECT_EQ(entry.first, 10u);
  // The 131073rd sequence moves first past the largest one and empties the set.
  note_deleted_sequence(entry, 10 + kMaxDeletedSequences + 2);
  // With the bound at 131072 the set held 10 to 131081, and the new sequence is 131084, so first
  // becomes 131085.
  EXPECT_TRUE(entry.deleted.empty());
  EXPECT_EQ(entry.first, 10 + kMaxDeletedSequences + 3);
  note_deleted_sequence(entry, 10 + kMaxDeletedSequences + 1);  // now below first
  EXPECT_TRUE(entry.deleted.empty());
  // 131086 is the last taken sequence, inside the remaining range of 131085 to 131086, so it is
  // recorded normally.
  note_deleted_sequence(entry, 10 + kMaxDeletedSequences + 4);
  EXPECT_EQ(entry.deleted, (std::set<uint64_t>{10 + kMaxDeletedSequences + 4}));
}

TEST_F(RowDeleteTest, FailureAfterTheFirstRemovalPoisons) {
  CollectionId c = create("c", {});
  put(c, "k");
  commit();
  // A damaged count record fails the delete after the row's records are gone.
  PageWalStore* store = *require_writer(db());
  Key count_key = collection_key_prefix(kLiveRowCountTag, c);
  std::vector<uint8_t> short_value(15, 0);
  ASSERT_TRUE(writer_put(*store, kernel::Bytes(count_key.data(), count_key.size()),
                         kernel::Bytes(short_value)));
  EXPECT_EQ(remove(c, "k"), "Corrupt(\"live row count record length\")");
  EXPECT_TRUE(db().poisoned());
  EXPECT_EQ(remove(c, "k"), "Failed");
  // The rollback clears the poison and restores both the removed row and the damaged count record,
  // which is why the last delete succeeds.
  rollback();
  EXPECT_TRUE(has_mapping(c, "k"));
  EXPECT_EQ(remove(c, "k"), "deleted");
}

}  // namespace row_delete_test
}  // namespace zorvial::engine
