// Row reads over a real store: scans bounded by their collection and resumable after any row,
// point reads, and the write pass's read with its sidecars.
#include "core/engine/src/catalog/collections/row_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine {
namespace row_read_test {

using testing::json;
using testing::key_bytes;
using testing::shown;

// Two collections, a_ created before b_, so that b_'s rows follow a_'s in the tree. The helpers
// turn rows and errors into text, which lets one comparison pin content, order and the way a scan
// ended.
class RowReadTest : public testing::RowWriteTest {
 protected:
  // The base set-up comes first because create() needs its database.
  void SetUp() override {
    RowWriteTest::SetUp();
    a_ = create("a", {LayoutField{"n", Kind{Kind::Int}}, LayoutField{"v", Kind::vector(2)}});
    b_ = create("b", {});
  }
  void put(CollectionId collection, std::string_view key, std::string_view document) {
    auto put = put_entry(db(), collection, key, json(document));
    ASSERT_TRUE(put) << shown(put.error());
  }
  // "key=document" per row, then the error if the scan ended with one.
  static std::string drain(RowScan& scan) {
    // Each row ends with a space, so expected strings do too. A failed next() is told from the end
    // of the rows by the outer result; the inner one is empty at the end.
    std::string out;
    for (;;) {
      auto row = scan.next();
      if (!row) return out + "error " + shown(row.error());
      if (!*row) return out;
      out += (*row)->external_key + "=" + to_json_text((*row)->document) + " ";
    }
  }
  std::string scan(Database& handle, CollectionId collection,
                   std::optional<EntityId> resume = std::nullopt) {
    auto scan = open_row_scan(handle, collection, resume);
    // A scan that cannot be opened gives the bare error, without the "error " that drain puts
    // before one met on the way.
    if (!scan) return shown(scan.error());
    return drain(*scan);
  }
  std::string scan(CollectionId collection, std::optional<EntityId> resume = std::nullopt) {
    return scan(db(), collection, resume);
  }

  CollectionId a_, b_;
};

TEST_F(RowReadTest, ScansStayInTheirCollection) {
  EXPECT_EQ(scan(a_), "");
  put(b_, "b1", "{}");
  EXPECT_EQ(scan(a_), "");  // the next collection's rows end the scan at once
  put(a_, "k1", R"({"n":1,"v":[1,2]})");
  put(a_, "k2", R"({"x":"y"})");
  // v is declared as a vector, so its whole numbers come back as 1.0 and 2.0. The undeclared field
  // x is kept as it was given.
  EXPECT_EQ(scan(a_), R"(k1={"n":1,"v":[1.0,2.0]} k2={"x":"y"} )");
  EXPECT_EQ(scan(b_), "b1={} ");

  // A damaged record of the next collection is never decoded by a scan of this one.
  PageWalStore* store = *require_writer(db());
  std::vector<uint8_t> garbage = {0xFF, 0xFF};
  // Row 7 sorts after b1, which is row 1, so a scan of b_ yields one good row before it meets the
  // damage.
  std::vector<uint8_t> key = entity_key(EntityId{b_, 7});
  ASSERT_TRUE(writer_put(*store, kernel::Bytes(key.data(), key.size()), kernel::Bytes(garbage)));
  EXPECT_EQ(scan(a_), R"(k1={"n":1,"v":[1.0,2.0]} k2={"x":"y"} )");
  auto damaged = open_row_scan(db(), b_, std::nullopt);
  // Opening succeeds: the bad record is decoded only when the scan gets to it.
  ASSERT_TRUE(damaged);
  std::string seen = drain(*damaged);
  // rfind from position 0 is a prefix test, so the text inside Corrupt is left open.
  EXPECT_EQ(seen.rfind("b1={} error Corrupt(", 0), 0u) << seen;
  // A scan that failed is finished.
  auto after = damaged->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST_F(RowReadTest, ScansResumeAfterAPosition) {
  // The rows take sequences 1 to 4 in this order, and a resume position is exclusive: after 2
  // comes r3.
  for (const char* key : {"r1", "r2", "r3", "r4"}) put(a_, key, "{}");
  EXPECT_EQ(scan(a_, EntityId{a_, 2}), "r3={} r4={} ");
  EXPECT_EQ(scan(a_, EntityId{a_, 4}), "");
  // Sequence 0 lies before the first row, so this equals a scan from the start.
  EXPECT_EQ(scan(a_, EntityId{a_, 0}), "r1={} r2={} r3={} r4={} ");
  ASSERT_TRUE(*delete_row(db(), a_, key_bytes("r2")));
  // The position need not name a living row: with r2 deleted, resuming after 2 or after 1 leads to
  // r3.
  EXPECT_EQ(scan(a_, EntityId{a_, 2}), "r3={} r4={} ");
  EXPECT_EQ(scan(a_, EntityId{a_, 1}), "r3={} r4={} ");
  EXPECT_EQ(scan(a_, EntityId{b_, 1}), "InvalidInput(\"cursor belongs to another collection\")");
}

TEST_F(RowReadTest, ScanAndPointReadsRefuseUnknownAndPoisoned) {
  // Collection 99 was never created. That is an error from its missing metadata, not an empty
  // scan.
  EXPECT_EQ(scan(CollectionId{99}), "Corrupt(\"all metadata copies missing or damaged\")");
  EXPECT_EQ(shown(read_row_document(db(), EntityId{CollectionId{99}, 1}).error()),
            "Corrupt(\"all metadata copies missing or damaged\")");
  db().set_poisoned();
  EXPECT_EQ(scan(a_), "Failed");
  EXPECT_EQ(shown(read_row_document(db(), EntityId{a_, 1}).error()), "Failed");
  EXPECT_EQ(shown(read_write_candidate(db(), a_, EntityId{a_, 1}, false).error()), "Failed");
  // The refused reads leave the poison in place.
  EXPECT_TRUE(db().poisoned());
}

TEST_F(RowReadTest, PointReads) {
  put(a_, "k", R"({"n":3,"v":[0.5,-1]})");
  EntityId row{a_, 1};
  // A row that does not exist is an empty answer, not an error.
  EXPECT_EQ(*read_row_document(db(), EntityId{a_, 2}), std::nullopt);
  auto read = read_row_document(db(), row);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->external_key, "k");
  EXPECT_EQ((*read)->entity, row);
  EXPECT_EQ(to_json_text((*read)->document), R"({"n":3,"v":[0.5,-1.0]})");
  // The key is handed back in external_key and is not repeated as a field of the document.
  EXPECT_EQ((*read)->document.find(kExternalKeyField), nullptr);

  // The row is in a_ but b_ is asked for: a mismatch is an error, where a missing row would be
  // empty.
  EXPECT_EQ(shown(read_write_candidate(db(), b_, row, false).error()),
            "InvalidInput(\"write candidate belongs to another collection\")");
  EXPECT_EQ(*read_write_candidate(db(), a_, EntityId{a_, 5}, false), std::nullopt);
  // The flag decides only whether v appears in the document. The sidecar comes back either way,
  // byte for byte as stored under its key.
  for (bool with_vectors : {false, true}) {
    auto candidate = read_write_candidate(db(), a_, row, with_vectors);
    ASSERT_TRUE(candidate && *candidate);
    EXPECT_EQ(to_json_text((*candidate)->row.document),
              with_vectors ? R"({"n":3,"v":[0.5,-1.0]})" : R"({"n":3})");
    ASSERT_EQ((*candidate)->sidecars.size(), 1u);
    // v is the second declared field of a_ and has ordinal 2.
    EXPECT_EQ((*candidate)->sidecars[0].ordinal, 2u);
    EXPECT_EQ((*candidate)->sidecars[0].bytes, *raw(vector_sidecar_key(row, 2)));
  }
}

TEST_F(RowReadTest, SnapshotSeesOnlyCommittedRows) {
  put(a_, "committed", "{}");
  commit();
  put(a_, "pending", "{}");
  // Opened while "pending" is still uncommitted, so the snapshot and the writing handle must
  // disagree about row 2.
  auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
  ASSERT_TRUE(reader) << shown(reader.error());
  Database& snapshot = snapshot_database(**reader);
  EXPECT_EQ(scan(snapshot, a_), "committed={} ");
  EXPECT_EQ(*read_row_document(snapshot, EntityId{a_, 2}), std::nullopt);
  EXPECT_EQ(scan(a_), "committed={} pending={} ");
}

}  // namespace row_read_test
}  // namespace zorvial::engine
