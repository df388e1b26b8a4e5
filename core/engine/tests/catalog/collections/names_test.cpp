/*
 * Tests how collection and schema names are stored as catalog keys, resolved to collection ids and
 * listed. The first test feeds raw key bytes to the decoder and needs no database. The others run
 * on a database opened in a temporary directory, where helpers write descriptors and name records
 * straight to the store, so that matching and contradictory records can both be set up. Results
 * are mostly folded into text, which lets one comparison cover an id, an absent name or an exact
 * error. Steps within a test build on each other: later checks rely on records, feature bits and
 * poison flags left by earlier ones.
 */
#include "core/engine/src/catalog/collections/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace names_test {

using Buf = std::vector<uint8_t>;
using testing::bytes;

// The decoded key as text: "name", "schema.name" or "schema record schema", or the error.
std::string decoded(const Buf& key) {
  auto r = decode_collection_name_key(kernel::Bytes(key.data(), key.size()));
  if (!r) return r.error().display();
  // A schema record carries no collection name, so it has its own alternative in the decoded
  // variant and must be told apart before the std::get below, which throws on the wrong
  // alternative.
  if (const auto* schema = std::get_if<SchemaRecordKey>(&*r))
    return "schema record " + std::string(schema->schema);
  const auto& collection = std::get<CollectionNameKey>(*r);
  return collection.schema ? std::string(*collection.schema) + "." + std::string(collection.name)
                           : std::string(collection.name);
}

TEST(CollectionNameKeys, Decoding) {
  struct Case {
    Buf key;
    std::string result;
  };
  // After the tag 0x10, a leading 0xFF opens a schema and a second 0xFF ends it. So 10 FF 's' FF
  // 'a' gives schema "s" and name "a", while 10 FF 's' 'x' has no second 0xFF and is the record of
  // schema "sx". UTF-8 text never contains 0xFF, so the separator cannot clash with a name. Empty
  // parts, a third 0xFF and truncated UTF-8 are each refused.
  const Case cases[] = {
      {bytes({0x10, 'a', 'b'}), "ab"},
      {bytes({0x10, 0xFF, 's', 0xFF, 'a'}), "s.a"},
      {bytes({0x10, 0xFF, 's', 'x'}), "schema record sx"},
      {bytes({0x10, 0xC3, 0xA9}), "\xC3\xA9"},
      {{}, "Corrupt(\"collection-name key tag\")"},
      {bytes({0x11, 'a'}), "Corrupt(\"collection-name key tag\")"},
      {bytes({0x10}), "Corrupt(\"empty collection or schema name\")"},
      {bytes({0x10, 0xFF}), "Corrupt(\"empty collection or schema name\")"},
      {bytes({0x10, 0xFF, 0xFF, 'a'}), "Corrupt(\"empty collection or schema name\")"},
      {bytes({0x10, 0xFF, 's', 0xFF}), "Corrupt(\"empty collection or schema name\")"},
      {bytes({0x10, 0xFF, 's', 0xFF, 'a', 0xFF, 'b'}), "Corrupt(\"collection-name encoding\")"},
      {bytes({0x10, 'a', 0xC3}), "Corrupt(\"collection-name encoding\")"},
      {bytes({0x10, 0xFF, 0xC3, 0xFF, 'a'}), "Corrupt(\"collection-name encoding\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.key), c.result) << testing::hex(c.key);
  // The texts are views into the key.
  Buf key = collection_name_key("s", "n");
  auto r = decode_collection_name_key(kernel::Bytes(key.data(), key.size()));
  // Offset 4 skips the tag, the opening 0xFF, the one-byte schema "s" and the closing 0xFF.
  // Because the result points into the key, the key must outlive it.
  EXPECT_EQ(std::get<CollectionNameKey>(*r).name.data(),
            reinterpret_cast<const char*>(key.data() + 4));
}

class CollectionNames : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_ok(dir_.sub("db"))); }
  Database& db() { return *db_; }

  // Writes the pair as given, without checking that key and value agree, which lets tests plant
  // damaged records. A failed ASSERT leaves only this helper; the calling test runs on.
  void put(const Key& key, const Buf& value) {
    ASSERT_TRUE(writer_put(db().store(), kernel::Bytes(key.data(), key.size()),
                           kernel::Bytes(value.data(), value.size())));
  }
  // The id is stored as four big-endian bytes: 1 becomes 00 00 00 01.
  static Buf id_value(uint32_t id) {
    Buf value(4);
    kernel::store_be(value.data(), id);
    return value;
  }
  // A collection's descriptor and its name record, as create writes them.
  void add(std::optional<std::string> schema, const std::string& name, uint32_t id) {
    CatalogDescriptor d;
    d.name = name;
    d.schema = schema;
    d.collection = CollectionId{id};
    d.layout_id = 1;
    ASSERT_TRUE(write_catalog_descriptor(db(), d));
    put(collection_name_key(schema, name), id_value(id));
  }
  // Folds three outcomes into one string: the error text, "absent" for a successful lookup that
  // found nothing, or the id in decimal.
  std::string resolved(std::string_view schema, std::string_view name) {
    auto r = resolve_collection(db(), schema, name);
    if (!r) return r.error().display();
    return *r ? std::to_string((*r)->value) : "absent";
  }
  std::vector<std::string> listed() {
    auto r = list_collections(db());
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<std::string>{};
  }
  std::vector<QualifiedCollectionName> all_names() {
    auto r = collection_names(db());
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<QualifiedCollectionName>{};
  }
  // Tests for presence, not content: a record with an empty value, such as a schema record, counts
  // as stored.
  bool stored(const Key& key) {
    return **tx_get(db(), kernel::Bytes(key.data(), key.size())) != std::nullopt;
  }

  // Declared before db_, so it is destroyed after it: the database goes away first.
  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(CollectionNames, Resolving) {
  ASSERT_TRUE(admit_feature(db(), feature::kSchemas));
  add(std::nullopt, "users", 1);
  add("Sales", "users", 2);
  ASSERT_TRUE(flush_allocators(db()));

  EXPECT_EQ(resolved("public", "users"), "1");
  EXPECT_EQ(resolved("Sales", "users"), "2");
  // Only "public" exactly is the default schema.
  EXPECT_EQ(resolved("PUBLIC", "users"), "absent");
  EXPECT_EQ(resolved("sales", "users"), "absent");
  EXPECT_EQ(resolved("", "users"), "absent");
  EXPECT_EQ(resolved("public", "Users"), "absent");
  EXPECT_EQ(resolved("public", "nobody"), "absent");

  // A name record that points at a descriptor of another name or schema.
  put(collection_name_key(std::nullopt, "alias"), id_value(1));
  // Id 2 is "users" in "Sales", so here both name and schema disagree with the key. "alias" and
  // "other" each match their descriptor's schema and differ in the name alone.
  put(collection_name_key(std::nullopt, "moved"), id_value(2));
  put(collection_name_key("Sales", "other"), id_value(2));
  EXPECT_EQ(resolved("public", "alias"), "Corrupt(\"collection-name identity\")");
  EXPECT_EQ(resolved("public", "moved"), "Corrupt(\"collection-name identity\")");
  EXPECT_EQ(resolved("Sales", "other"), "Corrupt(\"collection-name identity\")");
  // Three bytes instead of four: the value is refused as a mapping.
  put(collection_name_key(std::nullopt, "short"), Buf{0, 0, 1});
  EXPECT_EQ(resolved("public", "short"), "Corrupt(\"collection-name mapping\")");
  // No descriptor was written for id 40, so the lookup fails as damage instead of reporting the
  // name absent.
  put(collection_name_key(std::nullopt, "lost"), id_value(40));
  EXPECT_EQ(resolved("public", "lost"), "Corrupt(\"all metadata copies missing or damaged\")");

  // A DROPPING collection is refused, not reported absent.
  ASSERT_TRUE(admit_feature(db(), feature::kDropInFlight));
  // Replaces the descriptor of id 1 while its name record stays. Name and schema still match the
  // key, so resolving passes the identity check and reaches the drop state.
  CatalogDescriptor dropping;
  dropping.name = "users";
  dropping.collection = CollectionId{1};
  dropping.layout_id = 1;
  dropping.drop = DropState{4096, DropPhase::Rows, DropMode::Restrict};
  ASSERT_TRUE(write_catalog_descriptor(db(), dropping));
  EXPECT_EQ(resolve_collection(db(), "public", "users").error().message(),
            "collection `users` is DROPPING (phase rows, 4096 entries removed): it holds no "
            "readable state and "
            "accepts no writes; DROP TABLE users CASCADE finishes the drop");

  // 0xFF can never be part of a stored name: absent before the handle is even looked at.
  db().set_poisoned();
  EXPECT_EQ(resolved("public", "a\xFF"), "absent");
  EXPECT_EQ(resolved("s\xFF", "users"), "absent");
  // The same poisoned handle with a well-formed name does fail, which shows that the two results
  // above came from the name check alone.
  EXPECT_EQ(resolved("Sales", "users"), "Failed");
  // The handle's flag is cleared first, since its "Failed" would hide the error of the store
  // itself.
  db().clear_poisoned();
  db().store().poison();
  EXPECT_EQ(resolved("Sales", "users"), "Kernel(StorePoisoned)");
}

TEST_F(CollectionNames, Listing) {
  ASSERT_TRUE(admit_feature(db(), feature::kSchemas));
  // Only schema-qualified collections and a schema without collections.
  add("b", "x", 1);
  // Added after "b" but expected before it: the order comes from the keys, not from insertion.
  add("a", "y", 2);
  ASSERT_TRUE(write_schema_record(db(), "empty"));
  EXPECT_EQ(listed(), std::vector<std::string>{});
  EXPECT_EQ(all_names(), (std::vector<QualifiedCollectionName>{{"a", "y"}, {"b", "x"}}));

  add(std::nullopt, "alpha", 3);
  add(std::nullopt, "Zeta", 4);
  add(std::nullopt, "\xC3\xA9t\xC3\xA9", 5);
  // Names sort by bytes, not by alphabet: 'Z' is 0x5A, 'a' is 0x61 and the accented letter starts
  // with 0xC3.
  EXPECT_EQ(listed(), (std::vector<std::string>{"Zeta", "alpha", "\xC3\xA9t\xC3\xA9"}));
  // Default-schema names come first because their first byte is below the 0xFF that opens a
  // qualified key.
  EXPECT_EQ(all_names(), (std::vector<QualifiedCollectionName>{{"public", "Zeta"},
                                                               {"public", "alpha"},
                                                               {"public", "\xC3\xA9t\xC3\xA9"},
                                                               {"a", "y"},
                                                               {"b", "x"}}));
  // The walks stop at the family's end: the next family is never read as names.
  put(bytes({0x11, 0x81, 0x01, 'i'}), bytes({0x81, 0x01}));
  EXPECT_EQ(all_names().size(), 5u);

  // A damaged qualified key ends the full walk; the default-schema list stops before it.
  put(bytes({0x10, 0xFF, 'c', 0xFF, 0xC3}), id_value(6));
  EXPECT_EQ(collection_names(db()).error().display(), "Corrupt(\"collection-name encoding\")");
  EXPECT_EQ(listed().size(), 3u);
  // This damaged key is unqualified and sorts between "alpha" and the accented name, so the
  // default-schema walk now meets it too.
  put(bytes({0x10, 'b', 0xC3}), id_value(7));
  EXPECT_EQ(list_collections(db()).error().display(), "Corrupt(\"collection-name encoding\")");

  db().set_poisoned();
  EXPECT_EQ(collection_names(db()).error().display(), "Failed");
  EXPECT_EQ(list_collections(db()).error().display(), "Failed");
  db().clear_poisoned();
  db().store().poison();
  EXPECT_EQ(collection_names(db()).error().display(), "Kernel(StorePoisoned)");
  EXPECT_EQ(list_collections(db()).error().display(), "Kernel(StorePoisoned)");
}

TEST_F(CollectionNames, SchemaRecords) {
  // The bit starts clear and nothing here admits the feature, so writing the schema record must
  // set it.
  EXPECT_EQ(db().feature_word() & feature::kSchemas, 0u);
  ASSERT_TRUE(write_schema_record(db(), "Sales"));
  EXPECT_NE(db().feature_word() & feature::kSchemas, 0u);
  Key key = qualified_name_key("Sales");
  EXPECT_EQ(**tx_get(db(), kernel::Bytes(key.data(), key.size())), Buf{});
  ASSERT_TRUE(flush_allocators(db()));

  // The feature bit and the record are committed.
  db_.reset();
  db_.emplace(testing::open_ok(dir_.sub("db")));
  EXPECT_NE(db().feature_word() & feature::kSchemas, 0u);
  EXPECT_TRUE(stored(key));

  ASSERT_TRUE(remove_schema_record(db(), "Sales"));
  EXPECT_FALSE(stored(key));
  // Removing a record that is already gone succeeds, so a removal can be repeated.
  EXPECT_TRUE(remove_schema_record(db(), "Sales"));

  db().set_poisoned();
  EXPECT_EQ(write_schema_record(db(), "Other").error().display(), "Failed");
  EXPECT_EQ(remove_schema_record(db(), "Other").error().display(), "Failed");
}

}  // namespace names_test
}  // namespace zorvial::engine
