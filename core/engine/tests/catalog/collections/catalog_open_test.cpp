// The catalog check of every open: a committed inconsistency of any kind refuses the next open
// with its first failure, publishes nothing, and refuses snapshot admission alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace catalog_open_test {

using testing::open_ok;
using testing::TempDir;
using Buf = std::vector<uint8_t>;

// Yields an empty string when the file cannot be opened, so comparing two calls also holds if the
// file is absent both times.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a raw record straight to the store, past the catalog writers, so nothing stops an
// inconsistent key from landing. The ASSERT leaves only this helper: after a failed write the
// calling test goes on.
void put(Database& db, const Buf& key, const Buf& value) {
  ASSERT_TRUE(db.store().main_put(kernel::Bytes(key.data(), key.size()),
                                  kernel::Bytes(value.data(), value.size())));
}

// Rewrites the header with the given feature word in the second form, allocators kept.
void set_features(Database& db, uint64_t features) {
  // The allocators are read before the header changes and written back as they were, so a case
  // built on this helper differs only in its index fields.
  auto [next_collection, next_layout] = *read_collection_header(db);
  CollectionHeader h = db.header().value_or(CollectionHeader{});
  // The 1 after the feature word is the bound that the registry case runs into: it registers
  // IndexId 1, which is not below it.
  h.index = IndexFields{features, 1, 0};
  db.set_header(h);
  ASSERT_TRUE(write_collection_header(db, next_collection, next_layout));
}

// One kind of damage: `write` applies it to a fresh open database, and `first_failure` is the
// exact message expected from both the reopen and the snapshot reader.
struct Damage {
  const char* what;
  std::function<void(Database&)> write;
  const char* first_failure;
};

TEST(CatalogOpen, CommittedInconsistenciesRefuseTheOpen) {
  const Damage cases[] = {
      {"registry key in a first-form header",
       [](Database& db) {
         // No set_features call here, so the header stays as a new database has it. The next case
         // writes the same key and value after setting the features, and the failure moves from
         // the header to the entry itself.
         put(db, index_tag_key(kIndexRegistryTag, IndexId{1}), Buf{0, 0, 0, 1});
       },
       "index registry without feature envelope"},
      {"registry key beyond the index allocator",
       [](Database& db) {
         set_features(db, 1);
         put(db, index_tag_key(kIndexRegistryTag, IndexId{1}), Buf{0, 0, 0, 1});
       },
       "index registry entry"},
      {"orphan descriptor replica",
       [](Database& db) {
         set_features(db, 1);
         put(db, index_descriptor_key(IndexId{5}, 1), Buf{'x'});
       },
       "orphan index descriptor"},
      {"orphan collection mapping",
       [](Database& db) {
         set_features(db, 1);
         put(db, collection_index_key(CollectionId{1}, IndexId{5}), Buf{});
       },
       "orphan collection index mapping"},
      {"index name pointing nowhere",
       [](Database& db) {
         set_features(db, 1);
         // The name resolves to index 5, for which this case writes no registry entry.
         put(db, index_name_key(CollectionId{1}, "by_name"), ord_u64(5));
       },
       "orphan index name"},
      {"index family records without their bit",
       [](Database& db) {
         put(db, Buf{kExactLocatorTag, 0x81, 0x01}, Buf{});
       },
       "exact vector entries without feature admission"},
      {"drop flag with no DROPPING collection",
       [](Database& db) { set_features(db, 1 | feature::kDropInFlight); },
       "collection header declares a drop in flight and no collection is DROPPING"},
      {"graph records without the graph feature",
       [](Database& db) { put(db, graph_header_key(0), Buf{'x'}); },
       "graph metadata exists without graph feature"},
      {"every header copy damaged",
       [](Database& db) {
         // All three copies must go, since a single damaged copy is passed over and the open would
         // succeed.
         for (uint8_t copy = 0; copy < 3; ++copy) put(db, collection_header_key(copy), Buf{'x'});
       },
       "all metadata copies missing or damaged"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps one case's damage from deciding another's first failure.
    TempDir dir;
    {
      // The inner block destroys the Database before the directory is opened again, with the
      // damage already committed.
      Database db = open_ok(dir.path());
      c.write(db);
      ASSERT_TRUE(db.store().commit());
    }
    // Taken after the writer has closed and before the refused open, so a later difference could
    // only come from that open.
    std::string hint = file_bytes(dir.sub("readers.lock"));
    auto reopened = open_database(dir.path(), StoreConfig{});
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(reopened.error().message(), c.first_failure);
    // Nothing was published, and a reader is refused the same way.
    EXPECT_EQ(file_bytes(dir.sub("readers.lock")), hint);
    auto reader = open_snapshot_reader(dir.path(), StoreConfig{}, 1);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().message(), c.first_failure);
  }
}

// One damaged copy of a record is passed over; the open succeeds with the others.
TEST(CatalogOpen, OneDamagedCopyIsPassedOver) {
  TempDir dir;
  {
    Database db = open_ok(dir.path());
    ASSERT_TRUE(
        db.create_collection("public", "kept", {LayoutField{"n", Kind{Kind::Int}}}, {}, {}));
    ASSERT_TRUE(flush_allocators(db));
    // The outer dereference unwraps the result, the inner one the optional value. The read follows
    // the flush, so the altered copy is one of the current header.
    Buf flipped = **db.store().main_get(collection_header_key(0));
    flipped[11] ^= 1;
    put(db, collection_header_key(0), flipped);
    // The header loses copy 0 and the descriptor copy 2, so both the first and the last position
    // are seen to be dispensable.
    Buf descriptor =
        **db.store().main_get(collection_replica_key(kCatalogDescriptorTag, CollectionId{1}, 2));
    descriptor[20] ^= 1;
    put(db, collection_replica_key(kCatalogDescriptorTag, CollectionId{1}, 2), descriptor);
    ASSERT_TRUE(db.store().commit());
  }
  Database db = open_ok(dir.path());
  // The one created collection took collection id 1 and one layout id, so both allocators stand at
  // 2, read here despite the damaged copy 0.
  EXPECT_EQ(*read_collection_header(db), std::pair(2u, 2u));
}

}  // namespace catalog_open_test
}  // namespace zorvial::engine
