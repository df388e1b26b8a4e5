/*
 * Checks how the graph header and the names of edge types are kept in three copies each and read
 * back from those that are still good. Header reads ask a cache in the database handle first and
 * turn to the copies once it is empty, after which the cache is filled again. The tests plant
 * damage in the store directly, behind the cache, and empty the cache by hand when the store
 * itself is to be read. The header can be read only after the graph feature is admitted and a
 * header has been written.
 */
#include "core/engine/src/index/graph/graph_dictionary.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace graph_dictionary_test {

using Buf = std::vector<uint8_t>;

class GraphDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_ok(dir_.sub("db"))); }
  Database& db() { return *db_; }
  void put(const Buf& key, const Buf& value) {
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_put(*store, key, value));
  }
  // Overwrites all three header copies with bytes that do not decode. A read that gives the right
  // header after this call can only have taken it from the cache.
  void damage_header_copies() {
    for (uint8_t copy = 0; copy < 3; ++copy) put(graph_header_key(copy), Buf(2081, 1));
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(GraphDictionaryTest, HeaderReadsGoThroughTheCache) {
  auto refused = read_graph_header(db());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "InvalidInput(\"graph feature is not enabled\")");
  ASSERT_TRUE(admit_feature(db(), feature::kGraph));
  // Admitting the feature alone writes no header, so this read finds no good copy.
  EXPECT_EQ(read_graph_header(db()).error().display(),
            "Corrupt(\"all metadata copies missing or damaged\")");

  GraphHeader header{3, 2, 2, 1};
  ASSERT_TRUE(write_graph_header(db(), header));
  damage_header_copies();  // a cached header is answered without a store read
  EXPECT_EQ(*read_graph_header(db()), header);

  // Once the cache is empty the store is read again; one damaged copy is outvoted by two good.
  ASSERT_TRUE(write_graph_header(db(), header));
  put(graph_header_key(1), Buf(2081, 1));
  // Without this the cached header would answer, and the damaged copy would never be looked at.
  db().graph_header_cache().set(std::nullopt);
  EXPECT_EQ(*read_graph_header(db()), header);
  damage_header_copies();
  EXPECT_EQ(*read_graph_header(db()), header);  // filled by the read
  db().graph_header_cache().set(std::nullopt);
  db().set_poisoned();
  // The cache is empty, so the read has to go to the store, which a poisoned handle refuses.
  EXPECT_EQ(read_graph_header(db()).error().kind(), Error::Kind::Failed);

  // A failed write leaves the cache empty.
  db().graph_header_cache().set(header);
  EXPECT_EQ(write_graph_header(db(), header).error().kind(), Error::Kind::Failed);
  EXPECT_FALSE(*db().graph_header_cache().borrow());
}

TEST_F(GraphDictionaryTest, NameWritesDescriptorCopiesAndLookup) {
  GraphName name{"knows", 2, kEdgeTypeName};
  ASSERT_TRUE(write_graph_name(db(), name));
  for (uint8_t copy = 0; copy < 3; ++copy) {
    auto record = tx_get(db(), graph_name_descriptor_key(kEdgeTypeName, copy, 2));
    ASSERT_TRUE(record && *record && **record);
    EXPECT_EQ(*decode_graph_name(***record), name);
  }
  auto lookup = tx_get(db(), graph_name_lookup_key(kEdgeTypeName, "knows"));
  ASSERT_TRUE(lookup && *lookup && **lookup);
  // The lookup record holds just the id: 0x81 says that one byte follows, and 0x02 is the id 2.
  EXPECT_EQ(***lookup, (Buf{0x81, 0x02}));
  // The kind is part of the lookup key, so an edge type does not take the same name away from
  // graph contexts.
  EXPECT_FALSE(**tx_get(db(), graph_name_lookup_key(kGraphContextName, "knows")));
}

TEST_F(GraphDictionaryTest, EdgeTypeNameByIdIsTheAgreementOfItsCopies) {
  ASSERT_TRUE(write_graph_name(db(), GraphName{"knows", 2, kEdgeTypeName}));
  EXPECT_EQ(*read_edge_type_name(db(), EdgeTypeId{2}), "knows");

  // A damaged copy and a copy of another kind or id are outvoted by the good ones.
  put(graph_name_descriptor_key(kEdgeTypeName, 0, 2), Buf(7, 0xEE));
  put(graph_name_descriptor_key(kEdgeTypeName, 1, 2),
      *encode_graph_name(GraphName{"knows", 2, kGraphContextName}));
  // Copy 0 does not decode and copy 1 is of the other kind, so copy 2 decides alone: a single good
  // copy is enough.
  EXPECT_EQ(*read_edge_type_name(db(), EdgeTypeId{2}), "knows");
  put(graph_name_descriptor_key(kEdgeTypeName, 1, 2),
      *encode_graph_name(GraphName{"knows", 5, kEdgeTypeName}));
  EXPECT_EQ(*read_edge_type_name(db(), EdgeTypeId{2}), "knows");

  // Two good copies that disagree, and no good copy at all, are damage.
  put(graph_name_descriptor_key(kEdgeTypeName, 0, 2),
      *encode_graph_name(GraphName{"likes", 2, kEdgeTypeName}));
  EXPECT_EQ(read_edge_type_name(db(), EdgeTypeId{2}).error().display(),
            "Corrupt(\"conflicting metadata copies\")");
  EXPECT_EQ(read_edge_type_name(db(), EdgeTypeId{3}).error().display(),
            "Corrupt(\"all metadata copies missing or damaged\")");

  db().set_poisoned();
  EXPECT_EQ(read_edge_type_name(db(), EdgeTypeId{2}).error().kind(), Error::Kind::Failed);
}

}  // namespace graph_dictionary_test
}  // namespace zorvial::engine
