// Link and edge-table edge writes: the records and feature bits of first links, name creation
// and its limit, the refusals that leave the store untouched, the two roads of write_edge and
// the edge-id allocator.
#include "core/engine/src/index/graph/link.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/unlink.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace link_test {

using Buf = std::vector<uint8_t>;

EntityId entity(uint32_t collection, uint64_t sequence) {
  return EntityId{CollectionId{collection}, sequence};
}
JsonValue empty_object() { return JsonValue(JsonObject{}); }

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(testing::open_ok(dir_.sub("db")));
    for (uint64_t s = 1; s <= 4; ++s) add_row(entity(1, s));
    // Sequence 300 does not fit in one byte, so keys with this end also cover integers of two
    // bytes.
    add_row(entity(2, 300));
  }
  Database& db() { return *db_; }
  // A row record: the ends are only looked up, never decoded.
  void add_row(EntityId e) { put(entity_key(e), {1}); }
  void put(const Buf& key, const Buf& value = {}) {
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_put(*store, key, value));
  }
  // Tells an absent key, which gives nullopt, from a present key with an empty value, which gives
  // an empty Buf. Reverse and endpoint records have empty values, so comparing with Buf{} proves
  // that they exist.
  std::optional<Buf> get(const Buf& key) {
    auto found = tx_get(db(), key);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : std::nullopt;
  }
  // Every key and value of the main tree, to show that a refusal changed nothing.
  std::map<Buf, Buf> everything() {
    std::map<Buf, Buf> all;
    // An empty key sorts before all others, so the cursor starts at the first record of the tree.
    auto cursor = tx_cursor_seek(db(), Buf{});
    EXPECT_TRUE(cursor);
    while (cursor) {
      auto entry = cursor->next();
      if (!entry || !*entry) break;
      all[(*entry)->key] = (*entry)->value;
    }
    return all;
  }
  void commit() {
    auto flushed = flush_allocators(db());
    ASSERT_TRUE(flushed) << flushed.error().display();
  }
  void admit() { ASSERT_TRUE(admit_graph_feature(db())); }

  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(LinkTest, FirstLinksWriteRecordsNamesAndFeatures) {
  EXPECT_EQ(lookup_edge_type(db(), "knows").error().display(),
            "InvalidInput(\"graph feature is not enabled\")");
  EXPECT_EQ(lookup_graph_context(db(), "").error().display(),
            "InvalidInput(\"graph feature is not enabled\")");
  admit();
  EXPECT_EQ(db().feature_word(), 3u);
  EXPECT_EQ(*read_graph_header(db()), (GraphHeader{1, 1, 0, 0}));
  // An unknown name is a successful answer without an id; errors are kept for a missing feature, a
  // bad name or damage.
  EXPECT_EQ(*lookup_edge_type(db(), "knows"), std::nullopt);
  // The empty name gives context 0 although the header counts no names yet, so this context needs
  // no record in the dictionary.
  EXPECT_EQ(*lookup_graph_context(db(), ""), GraphContextId{0});
  EXPECT_EQ(*lookup_graph_context(db(), "social"), std::nullopt);
  EXPECT_EQ(lookup_graph_context(db(), std::string(129, 'g')).error().display(),
            "InvalidInput(\"graph context name requires 1..128 UTF-8 bytes\")");

  auto linked = link(db(), entity(1, 1), "knows", entity(2, 300), empty_object());
  ASSERT_TRUE(linked) << linked.error().display();
  EdgeKey knows{entity(1, 1), GraphContextId{0}, EdgeTypeId{1}, entity(2, 300)};
  EXPECT_EQ(*linked, knows);
  // After the tag, each integer is a length byte and its payload, high byte first: 0x81 0x01 is 1,
  // and 0x82 0x01 0x2C is 1 * 256 + 44 = 300. The order is source collection and sequence,
  // context, type, destination collection and sequence. The edge id is 0 and adds no bytes.
  Buf primary{0x71, 0x81, 0x01, 0x81, 0x01, 0x81, 0x00, 0x81, 0x01, 0x81, 0x02, 0x82, 0x01, 0x2C};
  // The same fields with the two ends exchanged, so that all edges into a row lie together under
  // one prefix. The value stays empty, since the properties are kept in the primary record.
  Buf reverse{0x72, 0x81, 0x02, 0x82, 0x01, 0x2C, 0x81, 0x00, 0x81, 0x01, 0x81, 0x01, 0x81, 0x01};
  EXPECT_EQ(get(primary), (Buf{0x01, 0x08, 0x00}));
  EXPECT_EQ(get(reverse), Buf{});
  // No edge existed, so this file keeps endpoint sets; no id was needed.
  EXPECT_EQ(db().feature_word(), 3u | feature::kEndpointSets);
  EXPECT_EQ(get(endpoint_key(GraphContextId{0}, EdgeTypeId{1}, kSourceEnd, entity(1, 1))), Buf{});
  EXPECT_EQ(get(endpoint_key(GraphContextId{0}, EdgeTypeId{1}, kDestinationEnd, entity(2, 300))),
            Buf{});
  // The new type took id 1, so the first number moved from 1 to 2 and the third from 0 to 1. The
  // other two do not move for an edge type.
  EXPECT_EQ(*read_graph_header(db()), (GraphHeader{2, 1, 1, 0}));
  EXPECT_EQ(*lookup_edge_type(db(), "knows"), EdgeTypeId{1});
  EXPECT_EQ(*lookup_edge_type(db(), "Knows"), std::nullopt);  // case sensitive

  // Linking the tuple again replaces its properties and adds no record.
  JsonValue since = JsonValue::object({{"since", JsonValue(int64_t(2020))}});
  ASSERT_TRUE(link(db(), entity(1, 1), "knows", entity(2, 300), since));
  EXPECT_EQ(*decode_edge_properties(*get(primary)), since);
  EXPECT_EQ(*count_edges(db()), 1u);

  ASSERT_TRUE(link(db(), entity(1, 2), "likes", entity(1, 1), empty_object()));
  EXPECT_EQ(*lookup_edge_type(db(), "likes"), EdgeTypeId{2});
  EXPECT_EQ(*read_graph_header(db()), (GraphHeader{3, 1, 2, 0}));
  EXPECT_EQ(*count_edges(db()), 2u);

  // All of it survives a commit and a reopen.
  commit();
  // The handle is closed first, so that the values below are read from the file and not from its
  // caches.
  db_.reset();
  db_.emplace(testing::open_ok(dir_.sub("db")));
  EXPECT_EQ(*lookup_edge_type(db(), "likes"), EdgeTypeId{2});
  EXPECT_EQ(*read_graph_header(db()), (GraphHeader{3, 1, 2, 0}));
  EXPECT_EQ(*count_edges(db()), 2u);
}

TEST_F(LinkTest, BaseNames) {
  for (const char* name : {"base", "BASE", "bAsE"}) EXPECT_TRUE(is_base_name(name)) << name;
  // One letter short, one letter long, and the right length with a wrong last letter: the length
  // and the letters both count, and only letter case is ignored.
  for (const char* name : {"bas", "bases", "basf", ""}) EXPECT_FALSE(is_base_name(name)) << name;
}

TEST_F(LinkTest, RefusalsLeaveTheStoreUntouched) {
  admit();
  // "knows" exists before the cases run, so that they fail for the reason each is meant to show.
  ASSERT_TRUE(link(db(), entity(1, 1), "knows", entity(1, 2), empty_object()));
  // The row (2, 300) is still in the store, so its refusal below comes from this mark and not from
  // a missing row.
  db().set_dropping(CollectionId{2});
  std::string long_name(129, 'n');
  struct Case {
    EntityId source;
    std::string name;
    EntityId destination;
    JsonValue properties;
    const char* error;
  } cases[] = {
      {entity(1, 1), "", entity(1, 2), empty_object(),
       "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")"},
      {entity(1, 1), long_name, entity(1, 2), empty_object(),
       "InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")"},
      {entity(1, 0), "knows", entity(1, 2), empty_object(), "NotFound(\"graph endpoint\")"},
      {entity(1, 1), "knows", entity(1, 9), empty_object(), "NotFound(\"graph endpoint\")"},
      {entity(1, 1), "knows", entity(2, 300), empty_object(),
       "InvalidInput(\"graph endpoint is in a collection that is DROPPING; no edge may be "
       "written onto it\")"},
      {entity(1, 1), "knows", entity(1, 2), JsonValue("text"),
       "InvalidInput(\"edge properties must be an object\")"},
      {entity(1, 1), "new", entity(1, 2), JsonValue(JsonArray{}),
       "InvalidInput(\"edge properties must be an object\")"},
  };
  // The snapshot holds name records, header copies and endpoint keys as well. The case with the
  // name "new" would show up here if the name were created before the properties are checked.
  std::map<Buf, Buf> before = everything();
  for (const Case& c : cases) {
    auto refused = link(db(), c.source, c.name, c.destination, c.properties);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error().display(), c.error);
    EXPECT_FALSE(db().poisoned());
    EXPECT_EQ(everything(), before) << c.error;
  }
}

TEST_F(LinkTest, RecordLimitCountsPropertiesAndOverhead) {
  admit();
  // The rest of the header is kept as it is, or starts from the defaults if there is none, and
  // just the record limit is changed.
  CollectionHeader header = db().header().value_or(CollectionHeader{});
  header.policy_block = ResourcePolicyBlock{};
  header.policy_block->record_limit = 100;
  db().set_header(header);
  // The largest properties that fit encode to 36 bytes: 36 + 64 = 100.
  std::string text;
  // Each step encodes the text with one more letter before keeping that letter, so the loop ends
  // on the longest text that still fits.
  while (encode_edge_properties(JsonValue::object({{"t", JsonValue(text + 'x')}}))->size() <= 36)
    text.push_back('x');
  // Guards the arithmetic: if the encoding jumped past 36, the accepted edge would not sit exactly
  // at the limit.
  ASSERT_EQ(encode_edge_properties(JsonValue::object({{"t", JsonValue(text)}}))->size(), 36u);
  ASSERT_TRUE(
      link(db(), entity(1, 1), "knows", entity(1, 2), JsonValue::object({{"t", JsonValue(text)}})));
  std::map<Buf, Buf> before = everything();
  // "other" is a new name, so the unchanged store also shows that the size is checked before a
  // name is created.
  auto refused = link(db(), entity(1, 1), "other", entity(1, 2),
                      JsonValue::object({{"t", JsonValue(text + 'x')}}));
  EXPECT_EQ(refused.error().display(),
            "InvalidInput(\"encoded edge exceeds configured record limit\")");
  EXPECT_EQ(everything(), before);
  EXPECT_FALSE(db().poisoned());
}

TEST_F(LinkTest, RowsOfThisTransaction) {
  admit();
  // Sequences 5 and 6 of collection 1 were taken in this transaction; 6 was deleted again.
  db().sequence_map()[CollectionId{1}] = SequenceMapEntry{5, 7, {6}};
  ASSERT_TRUE(link(db(), entity(1, 1), "knows", entity(1, 5), empty_object()));
  EXPECT_EQ(link(db(), entity(1, 6), "knows", entity(1, 1), empty_object()).error().display(),
            "NotFound(\"graph endpoint\")");
}

TEST_F(LinkTest, DictionaryLimitIs4096Names) {
  admit();
  // A header as if 4095 names existed: the 4096th is accepted, the 4097th refused.
  ASSERT_TRUE(write_graph_header(db(), GraphHeader{4096, 1, 4095, 0}));
  auto accepted = link(db(), entity(1, 1), "t4096", entity(1, 2), empty_object());
  ASSERT_TRUE(accepted) << accepted.error().display();
  // The new type takes the first number of the header, 4096, which then moves on to 4097 as the
  // count reaches 4096.
  EXPECT_EQ(accepted->edge_type, EdgeTypeId{4096});
  EXPECT_EQ(*read_graph_header(db()), (GraphHeader{4097, 1, 4096, 0}));
  std::map<Buf, Buf> before = everything();
  EXPECT_EQ(link(db(), entity(1, 1), "t4097", entity(1, 2), empty_object()).error().display(),
            "InvalidInput(\"graph name dictionary limit is 4096\")");
  EXPECT_EQ(everything(), before);
  // An existing name needs no room.
  EXPECT_TRUE(link(db(), entity(1, 2), "t4096", entity(1, 3), empty_object()));
}

TEST_F(LinkTest, NameLookupDamage) {
  admit();
  ASSERT_TRUE(link(db(), entity(1, 1), "knows", entity(1, 2), empty_object()));
  // Ids start at 1, so a lookup record with id 0 cannot name a type.
  put(graph_name_lookup_key(kEdgeTypeName, "zero"), {0x81, 0x00});
  EXPECT_EQ(lookup_edge_type(db(), "zero").error().display(),
            "Corrupt(\"graph name lookup value\")");
  // The id is a good one, but its descriptor says "knows". The lookup compares that name with the
  // one asked for, so a stray record cannot give a type a second name.
  put(graph_name_lookup_key(kEdgeTypeName, "alias"), {0x81, 0x01});  // names "knows"
  EXPECT_EQ(lookup_edge_type(db(), "alias").error().display(),
            "Corrupt(\"graph name lookup descriptor mismatch\")");
}

class WriteEdgeTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    admit();
    // Creates type id 1, which binding and tuple_ rely on. The self-loop on row 4 shares no end
    // with tuple_, but it is included in count_edges, so the counts in the tests below start from
    // 1.
    ASSERT_TRUE(link(db(), entity(1, 4), "knows", entity(1, 4), empty_object()));
  }
  // Just the key columns differ between bindings; the ends are always the columns "src" and "dst".
  // The key decides which road write_edge takes: exactly these two columns give one edge per
  // tuple, other keys an id for each edge.
  static EdgeTableBinding binding(std::vector<std::string> key) {
    EdgeTableBinding b;
    b.key = std::move(key);
    b.declaration = EdgeTableBinding::Declaration{"src", "dst", EdgeTypeId{1}, ""};
    return b;
  }
  const EdgeKey tuple_{entity(1, 1), GraphContextId{0}, EdgeTypeId{1}, entity(1, 2)};
};

TEST_F(WriteEdgeTest, KeyOfBothEndsKeepsOneEdgePerTuple) {
  // The columns are named in the opposite order to the declaration, to show that their order does
  // not matter.
  EdgeTableBinding pair = binding({"dst", "src"});
  JsonValue first = JsonValue::object({{"w", JsonValue(int64_t(1))}});
  JsonValue second = JsonValue::object({{"w", JsonValue(int64_t(2))}});
  EXPECT_EQ(*write_edge(db(), pair, tuple_, first), (WrittenEdge{tuple_, 0}));
  EXPECT_EQ(*write_edge(db(), pair, tuple_, second), (WrittenEdge{tuple_, 0}));
  EXPECT_EQ(*decode_edge_properties(*get(edge_record_key(kPrimaryEdgeTag, tuple_, 0))), second);
  // The self-loop from SetUp and this one edge: the second write replaced the properties of the
  // first.
  EXPECT_EQ(*count_edges(db()), 2u);
  // This road gives out no ids, so the feature for edge ids must stay off.
  EXPECT_EQ(db().feature_word() & feature::kEdgeIdentity, 0u);
}

TEST_F(WriteEdgeTest, OtherKeysGiveEachEdgeAnId) {
  // Both ends are in the key, but so is a third column, so two edges may join the same rows and an
  // id has to tell them apart.
  EdgeTableBinding keyed = binding({"src", "dst", "at"});
  EXPECT_EQ(*write_edge(db(), keyed, tuple_, empty_object()), (WrittenEdge{tuple_, 1}));
  EXPECT_EQ(*write_edge(db(), keyed, tuple_, empty_object()), (WrittenEdge{tuple_, 2}));
  EXPECT_NE(db().feature_word() & feature::kEdgeIdentity, 0u);
  EXPECT_EQ(get(edge_record_key(kReverseEdgeTag, tuple_, 2)), Buf{});
  EXPECT_EQ(*count_edges(db()), 3u);
  commit();
  // The commit wrote the next id to the three copies and forgot the cache.
  EXPECT_FALSE(db().cached_edge_id());
  // Ids 1 and 2 were given out, so each copy must say 3.
  for (uint8_t copy = 0; copy < 3; ++copy)
    EXPECT_EQ(*decode_edge_id_allocator(*get(edge_id_allocator_key(copy))), 3u);
  // A damaged copy (a 7-byte payload) is passed over.
  auto damaged = encode_metadata_record(kEdgeIdAllocatorMagic, Buf(7, 0));
  put(edge_id_allocator_key(0), *damaged);
  EXPECT_EQ(decode_edge_id_allocator(*damaged).error().display(),
            "Corrupt(\"graph edge-id allocator length\")");
  // With the cache empty, the next id has to come from the copies. Copies 1 and 2 still say 3.
  EXPECT_EQ(*write_edge(db(), keyed, tuple_, empty_object()), (WrittenEdge{tuple_, 3}));
}

TEST_F(WriteEdgeTest, AllocatorBehindAStoredIdPoisons) {
  EdgeTableBinding keyed = binding({"at"});
  // Plants a complete edge with id 1, both records, while the allocator has given out nothing yet.
  // The first id it offers is 1, which is already taken.
  put(edge_record_key(kPrimaryEdgeTag, tuple_, 1), {0x01, 0x08, 0x00});
  put(edge_record_key(kReverseEdgeTag, tuple_, 1));
  EXPECT_EQ(write_edge(db(), keyed, tuple_, empty_object()).error().display(),
            "Corrupt(\"graph edge-id allocator is behind an existing edge id\")");
  // Unlike a refused argument, this contradiction lies in the stored data itself, so the handle
  // may not go on.
  EXPECT_TRUE(db().poisoned());
}

TEST_F(WriteEdgeTest, RefusalsBeforeAnyWrite) {
  EdgeTableBinding keyed = binding({"at"});
  // Type 2 and context 1 are the first ids not yet given out, and type 0 is never one. Collection
  // 3 has no rows.
  struct Case {
    EdgeKey edge;
    JsonValue properties;
    const char* error;
  } cases[] = {
      {EdgeKey{entity(1, 1), GraphContextId{0}, EdgeTypeId{0}, entity(1, 2)}, empty_object(),
       "InvalidInput(\"unknown edge type identity\")"},
      {EdgeKey{entity(1, 1), GraphContextId{0}, EdgeTypeId{2}, entity(1, 2)}, empty_object(),
       "InvalidInput(\"unknown edge type identity\")"},
      {EdgeKey{entity(1, 1), GraphContextId{1}, EdgeTypeId{1}, entity(1, 2)}, empty_object(),
       "InvalidInput(\"unknown graph context identity\")"},
      {EdgeKey{entity(1, 1), GraphContextId{0}, EdgeTypeId{1}, entity(3, 1)}, empty_object(),
       "NotFound(\"graph endpoint\")"},
      {tuple_, JsonValue(int64_t(1)), "InvalidInput(\"edge properties must be an object\")"},
  };
  std::map<Buf, Buf> before = everything();
  for (const Case& c : cases) {
    // Both roads must make the same checks with the same errors, so each case runs once with ids
    // and once without.
    for (const EdgeTableBinding& b : {keyed, binding({"src", "dst"})}) {
      EXPECT_EQ(write_edge(db(), b, c.edge, c.properties).error().display(), c.error);
      EXPECT_FALSE(db().poisoned());
      EXPECT_EQ(everything(), before) << c.error;
    }
  }
  // An exhausted allocator refuses without a change.
  db().cached_edge_id() = UINT64_MAX;
  EXPECT_EQ(write_edge(db(), keyed, tuple_, empty_object()).error().display(),
            "InvalidInput(\"graph edge identities exhausted\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(everything(), before);
}

TEST_F(LinkTest, TypesOfEdgeTablesAreRefused) {
  admit();
  ASSERT_TRUE(link(db(), entity(1, 1), "knows", entity(1, 2), empty_object()));
  auto created = db().create_collection("public", "follows", {}, {}, {});
  ASSERT_TRUE(created) << created.error().display();
  CatalogDescriptor descriptor = *catalog_entry(db(), *created);
  descriptor.binding = EdgeTableBinding{};
  // The declaration ties type id 1, which is "knows", to the table `follows`. Written to the
  // catalog, it is what link has to find once the feature is on.
  descriptor.binding->declaration = EdgeTableBinding::Declaration{"src", "dst", EdgeTypeId{1}, ""};
  ASSERT_TRUE(write_catalog_descriptor(db(), descriptor));
  // Without the edge-table feature no binding is consulted.
  ASSERT_TRUE(link(db(), entity(1, 1), "knows", entity(1, 3), empty_object()));
  ASSERT_TRUE(admit_feature(db(), feature::kEdgeTables));
  std::map<Buf, Buf> before = everything();
  // This tuple already exists, so even replacing the properties of an old edge is refused once its
  // type belongs to a table.
  EXPECT_EQ(link(db(), entity(1, 1), "knows", entity(1, 2), empty_object()).error().display(),
            "InvalidInput(\"edge type 1 belongs to edge table `follows`: its edges carry typed "
            "properties and a key, so they are written with INSERT INTO follows\")");
  EXPECT_EQ(everything(), before);
  // "other" becomes a new type that no table has declared, so plain links remain open to it.
  EXPECT_TRUE(link(db(), entity(1, 1), "other", entity(1, 2), empty_object()));
}

TEST_F(LinkTest, ReadOnlyAndPoisonedHandles) {
  admit();
  // The feature was admitted before this, so the failures below come from the poisoned handle and
  // not from a missing feature.
  db().set_poisoned();
  EXPECT_EQ(link(db(), entity(1, 1), "knows", entity(1, 2), empty_object()).error().kind(),
            Error::Kind::Failed);
  EXPECT_EQ(admit_graph_feature(db()).error().kind(), Error::Kind::Failed);
}

}  // namespace link_test
}  // namespace zorvial::engine
