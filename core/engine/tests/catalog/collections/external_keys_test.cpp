// The external-key lookup over hand-written mapping and row records: a mapped key resolves to
// its row, and every damaged mapping is refused with its own reason.
#include "core/engine/src/catalog/collections/external_keys.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace external_keys_test {

using kernel::Bytes;
using testing::open_ok;
using testing::TempDir;

Bytes bytes(std::string_view s) {
  return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

class ExternalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created =
        db_.create_collection("public", "c", {LayoutField{"n", Kind{Kind::Int}}}, {}, {});
    ASSERT_TRUE(created) << created.error().display();
    collection_ = *created;
    ASSERT_TRUE(flush_allocators(db_));
  }

  // Writes straight to the store, past the catalog's own create and insert paths, which is what
  // lets a test plant a damaged mapping.
  void put(const Key& key, const std::vector<uint8_t>& value) {
    PageWalStore* store = *require_writer(db_);
    ASSERT_TRUE(
        writer_put(*store, Bytes(key.data(), key.size()), Bytes(value.data(), value.size())));
  }
  // A mapping naming `sequence` and the row record holding `stored_key`.
  void put_row(std::string_view key, uint64_t sequence, std::string_view stored_key) {
    // The mapping value is the encoded sequence and nothing else; the lookup refuses it when even
    // one byte follows.
    Key mapping_value;
    push_ord_u64(mapping_value, sequence);
    put(external_key_mapping_key(collection_, bytes(key)), mapping_value);
    auto layout = collection_layout(db_, collection_);
    LayoutRef loaded = *load_layout(db_, layout->layout_id);
    JsonObject doc;
    doc.insert_or_assign("n", JsonValue(int64_t(7)));
    // The row keeps its own copy of the key beside field `n`. The lookup compares it with the key
    // asked for, so a different stored_key makes a mapping that points at the wrong row.
    doc.insert_or_assign(std::string(kExternalKeyField), JsonValue(std::string(stored_key)));
    auto record = encode_record(*loaded, JsonValue(std::move(doc)));
    ASSERT_TRUE(record);
    put(entity_key(EntityId{collection_, sequence}), record->bytes);
  }

  // dir_ is declared before db_ because members are built in that order and destroyed in reverse:
  // db_ opens with the path of dir_, and the handle goes away before the directory object does.
  TempDir dir_;
  Database db_ = open_ok(dir_.path());
  CollectionId collection_;
};

// `ab` is a prefix of `abc`, and `a` of both, so a lookup that matched by prefix would return a
// row where another row, or none, is expected.
TEST_F(ExternalKeys, MappedKeyResolvesAndPrefixKeysStayApart) {
  put_row("ab", 1, "ab");
  put_row("abc", 2, "abc");
  auto found = resolve_external_key(db_, collection_, bytes("ab"), false, false);
  ASSERT_TRUE(found && *found) << (found ? "" : found.error().display());
  EXPECT_EQ((*found)->entity, (EntityId{collection_, 1}));
  EXPECT_EQ((*found)->external_key, "ab");
  // The key is handed back in external_key, and its reserved field is taken out of the document.
  EXPECT_EQ((*found)->document.as_object().find(kExternalKeyField), nullptr);
  EXPECT_EQ((*external_key_entity(db_, collection_, bytes("abc")))->entity.sequence, 2u);
  // An unmapped key is a success with an empty optional, not an error, and the empty key gets the
  // same answer.
  EXPECT_EQ(*resolve_external_key(db_, collection_, bytes("a"), false, false), std::nullopt);
  EXPECT_EQ(*resolve_external_key(db_, collection_, bytes(""), false, false), std::nullopt);
}

TEST_F(ExternalKeys, UnknownCollectionFailsEvenWhenAnotherHoldsTheKey) {
  put_row("k", 1, "k");
  auto r = resolve_external_key(db_, CollectionId{collection_.value + 1}, bytes("k"), false, false);
  ASSERT_FALSE(r);
  // The catalog's own answer for an id it never handed out.
  EXPECT_EQ(r.error().display(), "Corrupt(\"all metadata copies missing or damaged\")");
}

TEST_F(ExternalKeys, DamagedMappingsAreRefused) {
  Key five_and_extra;
  push_ord_u64(five_and_extra, 5);
  five_and_extra.push_back(0);
  Key zero;
  push_ord_u64(zero, 0);
  struct Case {
    const char* key;
    Key value;
    const char* reason;
  } cases[] = {
      {"extra", five_and_extra, "external-key mapping"},
      {"zero", zero, "external-key mapping"},
      {"missing", ord_u64(9), "external key points to missing entity"},
  };
  // `missing` is a well-formed mapping to sequence 9, and no row 9 is written, so it gets past the
  // check of the value and fails at the row.
  for (const Case& c : cases) {
    put(external_key_mapping_key(collection_, bytes(c.key)), c.value);
    auto r = resolve_external_key(db_, collection_, bytes(c.key), false, false);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error().kind(), Error::Kind::Corrupt) << c.key;
    EXPECT_EQ(r.error().message(), c.reason) << c.key;
  }
  // Mapping and row are both well formed here; only the key inside the row differs from the one
  // asked for.
  put_row("mine", 3, "theirs");
  auto r = resolve_external_key(db_, collection_, bytes("mine"), false, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "external-key identity mismatch");
}

TEST_F(ExternalKeys, PoisonedHandleFails) {
  db_.set_poisoned();
  // On a healthy handle the unmapped `k` would give an empty success, so the failure can only come
  // from the poisoned state.
  auto r = resolve_external_key(db_, collection_, bytes("k"), false, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Failed);
}

}  // namespace external_keys_test
}  // namespace zorvial::engine
