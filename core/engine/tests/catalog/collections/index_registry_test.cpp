// Index registration and lookup: what a registration writes, its limits and refusals (each
// leaving nothing written and the handle usable), expression indexes, the listing and the
// descriptor cache.
#include "core/engine/src/catalog/collections/index_registry.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_verify.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/tests/support/index_fixture.h"

namespace zorvial::engine {
namespace index_registry_test {

using testing::Buf;
using testing::family_request;
using testing::scalar_request;

class IndexRegistryTest : public testing::IndexFixture {
 protected:
  // Dereferences the optional without a check, so the header must carry index fields at the call.
  // A test that resets them has to register an index first. The result is a copy, so a value saved
  // before a change still shows the old state.
  IndexFields index_fields() { return *db().header()->index; }
};

TEST_F(IndexRegistryTest, FirstIndexTakesIdOneAndTreeTwo) {
  // Taken before the registration because the expected word is the old one with bits added,
  // whatever the fixture's header already held.
  const uint64_t features_before = index_fields().feature_word;
  IndexId id = create(family_request(docs_, "near", IndexFamily::SpatialPoint));
  EXPECT_EQ(id.value, 1u);
  IndexDescriptor d = descriptor(id);
  EXPECT_EQ(d.collection, docs_);
  // Version 2 is the form with a tree of its own and no expression; expression descriptors take 3
  // and 4 further down.
  EXPECT_EQ(d.version, 2);
  EXPECT_EQ(d.state, IndexState::Building);
  EXPECT_EQ(d.build_cursor, 0u);
  // The tree number is the index id plus one, so id 1 owns tree 2.
  EXPECT_EQ(d.tree, (PerIndexTree{2, 0}));
  // A spatial point index with its own tree adds bit 3 (0x8) and bit 7 (0x80) to the feature word.
  // The other two numbers are the next id to hand out, now 2, and the count of registered indexes,
  // now 1.
  EXPECT_EQ(index_fields(), (IndexFields{features_before | 0x8 | 0x80, 2, 1}));
  EXPECT_TRUE(db().pending_writes());

  Key registry = index_tag_key(kIndexRegistryTag, id);
  // The result has two layers: the outer one fails when the read fails, the inner one is empty
  // when the key is absent. Both are tested before the double dereference below.
  auto owner = db().store().main_get(kernel::Bytes(registry.data(), registry.size()));
  ASSERT_TRUE(owner && *owner);
  // The registry entry maps the index id to its owning collection, stored as four bytes with the
  // highest first, so collection 1 reads 0, 0, 0, 1.
  EXPECT_EQ(**owner, (Buf{0, 0, 0, 1}));
  EXPECT_TRUE(main_has(collection_index_key(docs_, id)));
  Key name = index_name_key(docs_, "near");
  // The name record goes the other way, from collection and name to the index id, in the ordered
  // integer encoding.
  EXPECT_EQ(**db().store().main_get(kernel::Bytes(name.data(), name.size())), ord_u64(1));

  // The open-time verification accepts what registration wrote, and the header came back.
  reopen();
  EXPECT_EQ(index_fields(), (IndexFields{features_before | 0x8 | 0x80, 2, 1}));
  auto listed = list_collection_indexes(db(), docs_);
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE(same_index_descriptor((*listed)[0], d));
}

TEST_F(IndexRegistryTest, HeaderInItsFirstFormStartsTheIndexFields) {
  // A first-form header (no index fields) starts from feature word 1, allocator 1, count 0.
  CollectionHeader header = *db().header();
  // Changes a copy of the header; nothing takes effect until set_header puts it back.
  header.index.reset();
  db().set_header(header);
  // A header without index fields means no indexes, not an error.
  EXPECT_TRUE(collection_indexes(db(), docs_)->empty());
  IndexId id = create(family_request(docs_, "near", IndexFamily::SpatialPoint));
  EXPECT_EQ(id.value, 1u);
  // Starting from word 1, the two admitted bits give 1 + 8 + 128 = 137. The allocator goes from 1
  // to 2 and the count from 0 to 1.
  EXPECT_EQ(index_fields(), (IndexFields{1 | 0x8 | 0x80, 2, 1}));
  EXPECT_EQ(descriptor(id).tree, (PerIndexTree{2, 0}));
}

TEST_F(IndexRegistryTest, AtMost64IndexesPerCollection) {
  std::vector<IndexId> ids;
  for (int i = 0; i < 64; ++i)
    ids.push_back(create(scalar_request(docs_, "i" + std::to_string(i), "email")));
  // Dropping indexes still count.
  ASSERT_TRUE(begin_drop_index(db(), ids[3]));
  // One drop begins near the start of the list and one further on. Both indexes keep their place
  // in the header count and in the listing, so the checks below still expect 64 although two are
  // going away.
  ASSERT_TRUE(begin_drop_index(db(), ids[40]));
  auto refused = create_index(db(), scalar_request(docs_, "one_more", "email"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), R"(InvalidInput("at most 64 indexes per collection"))");
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(index_fields().index_count, 64u);
  EXPECT_EQ(collection_indexes(db(), docs_)->size(), 64u);

  CollectionId other = add_collection("other");
  // The limit belongs to the collection, but the id allocator is shared by the whole database. Ids
  // 1 to 64 went to the first collection and the refused request used none, so this one gets 65.
  EXPECT_EQ(create(scalar_request(other, "one_more", "email")).value, 65u);
}

TEST_F(IndexRegistryTest, NamesAreUniqueWithinACollection) {
  create(scalar_request(docs_, "by_email", "email"));
  // Asks for another field than the first index has, so the name alone causes the refusal.
  auto twice = create_index(db(), scalar_request(docs_, "by_email", "nick"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind(), Error::Kind::AlreadyExists);
  EXPECT_FALSE(db().poisoned());
  CollectionId other = add_collection("other");
  // The same name is free in another collection. Id 2 also shows that the refused duplicate did
  // not advance the allocator.
  EXPECT_EQ(create(scalar_request(other, "by_email", "email")).value, 2u);

  // Each pair breaks one bound: an empty name, a name of 129 bytes, an empty field, a field of 129
  // bytes. The first element spells out the pair type, and the braced ones after it take that
  // type.
  for (auto [name, field] : {std::pair<std::string, std::string>{"", "email"},
                             {std::string(129, 'n'), "email"},
                             {"ok", ""},
                             {"ok", std::string(129, 'f')}}) {
    auto bad = create_index(db(), scalar_request(docs_, name, field));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              R"(InvalidInput("index name and field require 1..128 UTF-8 bytes"))");
  }
  // The upper bound is inclusive: 128 bytes pass where 129 were refused above.
  EXPECT_TRUE(create_index(db(), scalar_request(docs_, std::string(128, 'n'), "email")));
  // Collection 99 was not added, so registration must fail, and like the other refusals it must
  // leave the handle usable.
  EXPECT_FALSE(create_index(db(), scalar_request(CollectionId{99}, "x", "email")));
  EXPECT_FALSE(db().poisoned());
}

TEST_F(IndexRegistryTest, ExpressionIndexes) {
  const uint64_t features_before = index_fields().feature_word;
  auto lower = create_expression_index(db(), docs_, "by_lower", "nick",
                                       IndexExpression{IndexExpression::Kind::Lower, ""});
  ASSERT_TRUE(lower) << lower.error().display();
  IndexDescriptor d = descriptor(*lower);
  EXPECT_EQ(d.version, 3);
  // The index kind is that of the expression's result, not of the column. It is not passed in:
  // lower() yields text, and so the descriptor says Text.
  EXPECT_EQ(d.kind, Kind{Kind::Text});
  EXPECT_FALSE(d.unique);
  EXPECT_EQ(expression_text(*d.expression, d.field), "lower(nick)");
  // Bit 10 (0x400) admits expression indexes and bit 7 (0x80) the tree that such an index owns.
  EXPECT_EQ(index_fields().feature_word, features_before | 0x400 | 0x80);

  auto member = create_expression_index(db(), docs_, "by_city", "doc",
                                        IndexExpression{IndexExpression::Kind::JsonMember, "city"});
  ASSERT_TRUE(member) << member.error().display();
  d = descriptor(*member);
  // A JSON member takes version 4 where lower() took 3, and needs bit 16 (0x10000) on top of bit
  // 10. The bits add up: those set by the first index are still in the word checked below.
  EXPECT_EQ(d.version, 4);
  EXPECT_EQ(expression_text(*d.expression, d.field), "(doc->>'city')");
  EXPECT_EQ(index_fields().feature_word, features_before | 0x400 | 0x80 | 0x10000);

  struct Case {
    const char* field;
    IndexExpression expression;
    const char* text;
  } cases[] = {
      {"doc", {IndexExpression::Kind::Lower, ""}, "lower(col) is an expression over a TEXT field"},
      {"nick",
       {IndexExpression::Kind::JsonMember, "city"},
       "col->>'member' is an expression over a JSONB field"},
      {"doc",
       {IndexExpression::Kind::JsonMember, ""},
       "a JSON member name requires 1..128 UTF-8 bytes"},
      {"doc",
       {IndexExpression::Kind::JsonMember, std::string(129, 'm')},
       "a JSON member name requires 1..128 UTF-8 bytes"},
      {"missing", {IndexExpression::Kind::Lower, ""}, "index field must be declared"},
      {"__z7_key", {IndexExpression::Kind::Lower, ""}, "index field must be declared"},
  };
  // The name "x" can be used in every round because a refused request registers no name; a
  // leftover would turn the next answer into AlreadyExists.
  for (const Case& c : cases) {
    auto r = create_expression_index(db(), docs_, "x", c.field, c.expression);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
  }
  // create_expression_index takes no tree option, so this combination goes through create_index
  // with the request filled in by hand.
  IndexRequest without_tree = scalar_request(docs_, "x", "nick");
  without_tree.per_index_tree = false;
  without_tree.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
  EXPECT_EQ(create_index(db(), without_tree).error().message(),
            "an expression index requires a per-index tree (descriptor version 3 or 4)");
  EXPECT_FALSE(db().poisoned());
  reopen();
  // The two accepted indexes are all that is found after the reopen, so none of the refused
  // requests reached the store.
  EXPECT_EQ(list_collection_indexes(db(), docs_)->size(), 2u);
}

// Every refusal comes before the first write: the committed transaction stays clean, the
// header and allocator as they were, the handle usable.
TEST_F(IndexRegistryTest, RefusalsWriteNothing) {
  // Provides the name for the last case. The commit after it empties the pending transaction, so
  // that any write made by a refused request shows up in pending().
  create(scalar_request(docs_, "taken", "email"));
  commit();
  const IndexFields before = index_fields();
  IndexRequest point_on_text = family_request(docs_, "p", IndexFamily::SpatialPoint);
  point_on_text.kind = Kind{Kind::Text};
  IndexRequest unique_vector = family_request(docs_, "v", IndexFamily::ExactVector);
  unique_vector.unique = true;
  IndexRequest scalar_json = scalar_request(docs_, "j", "doc", Kind{Kind::Json});
  IndexRequest geometry_tree = family_request(docs_, "g", IndexFamily::SpatialGeometry);
  geometry_tree.per_index_tree = true;
  IndexRequest unique_text = family_request(docs_, "t", IndexFamily::Text);
  unique_text.unique = true;
  // A text index reads a declared text column or an undeclared member, never another column.
  IndexRequest text_on_json = family_request(docs_, "tj", IndexFamily::Text);
  text_on_json.field = "doc";
  IndexRequest text_on_int = family_request(docs_, "ti", IndexFamily::Text);
  text_on_int.field = "n";
  struct Case {
    IndexRequest request;
    const char* display;
  } cases[] = {
      {unique_text, R"(InvalidInput("text index requires a non-unique Text field"))"},
      {text_on_json, R"(InvalidInput("text index requires a Text field or an undeclared member"))"},
      {text_on_int, R"(InvalidInput("text index requires a Text field or an undeclared member"))"},
      {point_on_text, R"(InvalidInput("spatial point index requires a non-unique Point field"))"},
      {unique_vector, R"(InvalidInput("invalid exact vector descriptor options"))"},
      {scalar_json, R"(InvalidInput("scalar index requires bool/int/real/text"))"},
      {geometry_tree, R"(InvalidInput("only scalar and spatial indexes own a tree"))"},
      {scalar_request(docs_, "taken", "nick"), "AlreadyExists"},
  };
  for (const Case& c : cases) {
    auto r = create_index(db(), c.request);
    ASSERT_FALSE(r) << c.display;
    EXPECT_EQ(r.error().display(), c.display);
    EXPECT_FALSE(db().poisoned()) << c.display;
    EXPECT_FALSE(db().store().pending()) << c.display;
    EXPECT_EQ(index_fields(), before) << c.display;
  }
  // Still id 2 after eight refusals: the allocator moves only with a registration that succeeds.
  EXPECT_EQ(create(scalar_request(docs_, "next", "email")).value, 2u);

  // Comes last because the handle stays refused from here on. Both entry points answer "Failed"
  // for it.
  db().set_poisoned();
  EXPECT_EQ(create_index(db(), scalar_request(docs_, "p", "email")).error().display(), "Failed");
  EXPECT_EQ(create_expression_index(db(), docs_, "p", "nick", {}).error().display(), "Failed");
}

TEST_F(IndexRegistryTest, ListingChecksTheMappingRecords) {
  IndexId a = create(scalar_request(docs_, "a", "email"));
  CollectionId other = add_collection("other");
  // Registered between the two indexes of docs_, so the ids 1 and 3 must be listed with a gap, and
  // the listing has to go by owner and not by a run of ids.
  IndexId b = create(scalar_request(other, "b", "email"));
  IndexId c = create(family_request(docs_, "c", IndexFamily::ExactVector));
  auto listed = collection_indexes(db(), docs_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, a);
  EXPECT_EQ((*listed)[1].id, c);

  // A mapping record that names an index of another collection.
  Key stray = collection_index_key(docs_, b);
  // The empty value is the proper form of a mapping record, so this one passes the record check
  // and fails when the descriptor turns out to name the other collection.
  ASSERT_TRUE(db().store().main_put(kernel::Bytes(stray.data(), stray.size()), {}));
  EXPECT_EQ(collection_indexes(db(), docs_).error().display(),
            R"(Corrupt("index collection mismatch"))");
  // Overwrites the same key with a value of one byte. The answer changes to the registry text
  // although the owner is still wrong, so the form of the record is judged before the descriptor's
  // owner.
  ASSERT_TRUE(db().store().main_put(kernel::Bytes(stray.data(), stray.size()),
                                    kernel::Bytes(stray.data(), 1)));
  EXPECT_EQ(collection_indexes(db(), docs_).error().display(),
            R"(Corrupt("collection index registry"))");

  // Without index fields in the header nothing is read, stray records or not.
  CollectionHeader header = *db().header();
  header.index.reset();
  db().set_header(header);
  EXPECT_TRUE(collection_indexes(db(), docs_)->empty());
  // Admitting a feature needs index fields already in the header. It does not start them the way a
  // registration does.
  EXPECT_EQ(admit_packed_text_feature(db()).error().display(),
            R"(Corrupt("missing index header"))");
}

TEST_F(IndexRegistryTest, DescriptorCacheHoldsAtMost64) {
  CollectionId other = add_collection("other");
  std::vector<IndexId> ids;
  // A collection takes at most 64 indexes, so the 65th is put in the other collection.
  for (int i = 0; i < 65; ++i)
    ids.push_back(create(
        scalar_request(i < 64 ? docs_ : other, "i" + std::to_string(i), "n", Kind{Kind::Int})));
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(cached_index_descriptor(db(), ids[i]));
  EXPECT_EQ(db().index_cache().borrow()->size(), 64u);
  // A hit needs no store access.
  db().store().poison();
  auto hit = cached_index_descriptor(db(), ids[10]);
  ASSERT_TRUE(hit) << hit.error().display();
  EXPECT_EQ(hit->name, "i10");
  // Index 64 was not cached, so the lookup goes to the poisoned store and fails. The failure
  // neither adds an entry nor drops the 64 already held.
  EXPECT_EQ(cached_index_descriptor(db(), ids[64]).error().display(), "Kernel(StorePoisoned)");
  EXPECT_EQ(db().index_cache().borrow()->size(), 64u);
}

TEST_F(IndexRegistryTest, CacheEmptiedWholeWhenFull) {
  CollectionId other = add_collection("other");
  std::vector<IndexId> ids;
  for (int i = 0; i < 65; ++i)
    ids.push_back(create(
        scalar_request(i < 64 ? docs_ : other, "i" + std::to_string(i), "n", Kind{Kind::Int})));
  // The first 64 lookups fill the cache. The 65th finds it full, empties it and stores its own
  // descriptor, so one entry is left.
  for (IndexId id : ids) ASSERT_TRUE(cached_index_descriptor(db(), id));
  EXPECT_EQ(db().index_cache().borrow()->size(), 1u);
  EXPECT_EQ(db().index_cache().borrow()->front().first, ids[64]);
  // Every writer check empties it.
  ASSERT_TRUE(require_writer(db()));
  EXPECT_TRUE(db().index_cache().borrow()->empty());
  EXPECT_EQ(cached_index_descriptor(db(), IndexId{999}).error().display(), R"(NotFound("index"))");
  // A lookup that fails leaves no entry behind, so an unknown id is not remembered as missing.
  EXPECT_TRUE(db().index_cache().borrow()->empty());
}

TEST_F(IndexRegistryTest, PackedTextFeatureIsAdmittedOnce) {
  ASSERT_TRUE(admit_packed_text_feature(db()));
  // Bit 6 (0x40) admits packed text segments. No text index is created in this test, so the bit
  // does not depend on one.
  EXPECT_NE(index_fields().feature_word & 0x40, 0u);
  commit();
  ASSERT_TRUE(admit_packed_text_feature(db()));
  // With the bit already set the call succeeds without a write, and the transaction stays empty
  // after the commit.
  EXPECT_FALSE(db().store().pending());
}

}  // namespace index_registry_test
}  // namespace zorvial::engine
