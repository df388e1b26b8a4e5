/*
 * Builds catalogs on disk, damages them record by record and checks which failure the index
 * verification reports first. Catalog writes a valid catalog or leaves a bare new database; a Case
 * changes it and names the expected answer; run_cases verifies it twice in place, then commits,
 * closes and reopens the directory and expects the same answer from the open. The tests follow the
 * phases of the check: registry entries with their descriptors and layouts, descriptor replicas,
 * collection mappings, names, and family records. A case for a later phase must leave what earlier
 * phases read intact, or the earlier failure hides it.
 */
#include "core/engine/src/catalog/collections/index_verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace index_verify_test {

using Buf = std::vector<uint8_t>;
using kernel::Bytes;
using K = Error::Kind;

// Covers all ten indexes that build() writes, so a case can clear one bit and get the failure of
// that bit. Packed text is included for the segment records of the family phase; no descriptor
// here needs it.
constexpr uint64_t kAllIndexFeatures =
    feature::kAlways | feature::kExactVector | feature::kSpatialPoint | feature::kText |
    feature::kQuantizedVector | feature::kPackedText | feature::kPerIndexTree |
    feature::kSpatialGeometry | feature::kExpressionIndex | feature::kVamanaGraph |
    feature::kJsonMemberIndex;

constexpr CollectionId kDocs{1};

// Registry values hold the collection id in this form, highest byte first: 1 becomes 0, 0, 0, 1.
Buf be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Takes the first buffer by value, so appending leaves the caller's buffer as it was. Mostly used
// to put one byte too many after a valid key or value.
Buf cat(Buf a, const Buf& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fields of layout 1. The descriptors in build() must match them in name and kind, down to the
// vector dimension 3. Returned fresh on each call, so a case can extend the list without touching
// others.
std::vector<LayoutField> docs_fields() {
  return {{std::string(kExternalKeyField), Kind{Kind::Text}},
          {"title", Kind{Kind::Text}},
          {"n", Kind{Kind::Int}},
          {"doc", Kind{Kind::Json}},
          {"emb", Kind::vector(3)},
          {"loc", Kind{Kind::Point}},
          {"shape", Kind{Kind::Geo}}};
}

// Leaves version, state, uniqueness and tree at their defaults; with_tree() and build() change
// them where an index needs it.
IndexDescriptor descriptor(uint64_t id, IndexFamily family, const char* name, const char* field,
                           Kind kind) {
  IndexDescriptor d;
  d.id = IndexId{id};
  d.collection = kDocs;
  d.family = family;
  d.kind = kind;
  d.name = name;
  d.field = field;
  return d;
}

// Applies the numbering that registration uses, tree = id + 1, so index 4 owns tree 5. The version
// must fit the expression: 2 without one, 3 for lower(), 4 for a JSON member.
IndexDescriptor with_tree(IndexDescriptor d, uint16_t version = 2,
                          std::optional<IndexExpression> expression = std::nullopt) {
  d.version = version;
  d.tree = PerIndexTree{static_cast<uint16_t>(d.id.value + 1), 0};
  d.expression = std::move(expression);
  return d;
}

// A database whose catalog is valid: collection 1 "docs" with layout 1 and one index of each
// family and expression form, in all three states; or, bare, the first-form header of a new
// database and nothing else.
class Catalog {
 public:
  // Opens the database under the temporary directory. The path is taken from tmp_, which is
  // declared first and therefore constructed first.
  Catalog() : dir_(tmp_.sub("db")) { db_.emplace(testing::open_ok(dir_)); }

  Database& db() { return *db_; }

  // Writes the records directly and not through create_index, which makes it possible to build
  // catalogs that registration would refuse. The ids must run from 1 without gaps in list order,
  // because index() finds a descriptor by its position.
  void build(size_t extra_scalars = 0) {
    indexes_ = {
        with_tree(descriptor(1, IndexFamily::Scalar, "by_title", "title", Kind{Kind::Text})),
        descriptor(2, IndexFamily::Scalar, "by_n", "n", Kind{Kind::Int}),
        with_tree(descriptor(3, IndexFamily::Scalar, "by_lower", "title", Kind{Kind::Text}), 3,
                  IndexExpression{IndexExpression::Kind::Lower, ""}),
        with_tree(descriptor(4, IndexFamily::Scalar, "by_city", "doc", Kind{Kind::Text}), 4,
                  IndexExpression{IndexExpression::Kind::JsonMember, "city"}),
        descriptor(5, IndexFamily::ExactVector, "by_emb", "emb", Kind::vector(3)),
        with_tree(descriptor(6, IndexFamily::SpatialPoint, "by_loc", "loc", Kind{Kind::Point})),
        descriptor(7, IndexFamily::Text, "by_text", "title", Kind{Kind::Text}),
        descriptor(8, IndexFamily::QuantizedVector, "by_q", "emb", Kind::vector(3)),
        descriptor(9, IndexFamily::SpatialGeometry, "by_shape", "shape", Kind{Kind::Geo}),
        descriptor(10, IndexFamily::VamanaGraph, "by_vamana", "emb", Kind::vector(3)),
    };
    // Positions are one below the ids: this is index 2, the next two are index 3 (building) and
    // index 4 (dropping), and the loop from position 4 makes indexes 5 to 10 ready.
    indexes_[1].unique = true;
    indexes_[2].state = IndexState::Building;
    indexes_[2].build_cursor = 12;
    indexes_[3].state = IndexState::Dropping;
    for (size_t i = 4; i < indexes_.size(); ++i) indexes_[i].state = IndexState::Ready;
    for (size_t i = 0; i < extra_scalars; ++i) {
      // Taken before the push, so the new entry gets the next position plus one: the first extra
      // index after the ten fixed ones is 11.
      uint64_t id = indexes_.size() + 1;
      indexes_.push_back(descriptor(id, IndexFamily::Scalar, ("n" + std::to_string(id)).c_str(),
                                    "n", Kind{Kind::Int}));
    }
    uint32_t count = static_cast<uint32_t>(indexes_.size());
    // The allocator must lie above every id in use and the count must equal the number of entries.
    // Ten indexes give allocator 11 and count 10.
    set_index_fields(IndexFields{kAllIndexFeatures, count + 1, count});
    ASSERT_TRUE(write_layout_replicas(db(), Layout{1, docs_fields()}));
    CatalogDescriptor docs;
    docs.name = "docs";
    docs.collection = kDocs;
    docs.layout_id = 1;
    ASSERT_TRUE(write_catalog_descriptor(db(), docs));
    for (const IndexDescriptor& d : indexes_) register_index(d);
    // Commits the valid state, so a case's changes form a transaction of their own on top of it.
    commit();
  }

  // The ids start at 1, and at() throws for an id that build() did not write, which includes any
  // id of a bare catalog. Cases copy the descriptor before they alter it.
  const IndexDescriptor& index(uint64_t id) const { return indexes_.at(id - 1); }

  // Writes the descriptor copies and the three small records that must agree with them: registry
  // entry to collection, collection to index with an empty value, and name to id. gtest's ASSERT
  // macros need a function returning void, and a failure leaves this helper, not the calling test.
  void register_index(const IndexDescriptor& d) {
    auto written = encode_index_descriptor(db(), d);
    ASSERT_TRUE(written) << written.error().display();
    put(index_tag_key(kIndexRegistryTag, d.id), be32(d.collection.value));
    put(collection_index_key(d.collection, d.id), {});
    put(index_name_key(d.collection, d.name), ord_u64(d.id.value));
  }
  // Replaces the descriptor copies alone, and all of them alike. The copies still agree and the
  // registry, mapping and name records stay, so a case gets past those checks to the comparison
  // with the layout.
  void rewrite(const IndexDescriptor& d) {
    auto written = encode_index_descriptor(db(), d);
    ASSERT_TRUE(written) << written.error().display();
  }

  void set_index_fields(std::optional<IndexFields> fields) {
    CollectionHeader header = *db().header();
    header.index = fields;
    // The header in memory is what verify() passes on, and the write after it is what a reopen
    // reads. Without both steps the two answers of a case could differ.
    db().set_header(header);
    ASSERT_TRUE(write_collection_header(db(), 3, 3));
  }
  void clear_features(uint64_t bits) {
    IndexFields fields = *db().header()->index;
    // Clears the given bits and keeps the allocator and count, so no other header check is
    // disturbed.
    fields.feature_word &= ~bits;
    set_index_fields(fields);
  }

  // Adds a record or replaces the one under that key; nothing is committed here.
  void put(const Buf& key, const Buf& value) {
    auto r = db().store().main_put(Bytes(key), Bytes(value));
    ASSERT_TRUE(r) << r.error().display();
  }
  void erase(const Buf& key) {
    auto r = db().store().main_remove(Bytes(key));
    // The record must have existed. A case with a wrong key fails here instead of testing an
    // unchanged catalog.
    ASSERT_TRUE(r && *r);
  }
  // Writes a single replica and leaves the others. The key's id and the id inside the descriptor
  // are separate arguments, so a copy can be filed under an index it does not describe, and the
  // magic can be that of another version.
  void put_descriptor_copy(uint8_t copy, IndexId under, const IndexDescriptor& d,
                           MetadataMagic magic = kIndexDescriptorMagic) {
    Buf payload = *encode_index_descriptor_payload(d);
    put(index_descriptor_key(under, copy), *encode_metadata_record(magic, Bytes(payload)));
  }
  void commit() {
    auto r = db().store().commit();
    ASSERT_TRUE(r) << r.error().display();
  }

  // Runs on the open store, so it sees a case's writes before they are committed.
  Result<void> verify() { return verify_index_catalog(db().store(), db().header()->index); }

  // Commits, closes and opens the directory again.
  Result<Database> reopen() {
    // The case's changes are still pending and would be lost with the handle, so they are
    // committed first. The old database is then closed before the same directory is opened again.
    // Afterwards db() must not be used, since the optional is empty.
    commit();
    db_.reset();
    return open_database(dir_, StoreConfig{});
  }

 private:
  // Members are destroyed in reverse order, so the database closes before the temporary directory
  // object goes. Keep tmp_ first and db_ after it.
  testing::TempDir tmp_;
  std::string dir_;
  std::optional<Database> db_;
  std::vector<IndexDescriptor> indexes_;
};

// One change and its expected outcome. With bare set, change works on the first-form database and
// must not ask for index(); without a kind, text is not looked at.
struct Case {
  const char* what;
  bool bare;
  std::function<void(Catalog&)> change;
  std::optional<K> kind;  // none: the catalog passes
  std::string text;
};

// Puts error kind and message into one string, so a single comparison covers both and a failed
// test prints both.
std::string describe(const Result<void>& r) {
  if (r) return "ok";
  return std::to_string(static_cast<int>(r.error().kind())) + " " + r.error().message();
}

// Each case: the verification's first failure, and the same failure from a reopen (the open
// runs the check).
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh database for every case, since changes are committed by the reopen and would
    // otherwise carry over.
    Catalog catalog;
    if (!c.bare) catalog.build();
    c.change(catalog);
    std::string expected = c.kind ? std::to_string(static_cast<int>(*c.kind)) + " " + c.text : "ok";
    EXPECT_EQ(describe(catalog.verify()), expected);
    EXPECT_EQ(describe(catalog.verify()), expected);  // reads only: the same answer again
    auto reopened = catalog.reopen();
    // The open returns a different result type, so its error is wrapped again to go through
    // describe(). A database that opened counts as "ok".
    EXPECT_EQ(reopened ? std::string("ok") : describe(std::unexpected(reopened.error())), expected);
  }
}

// As long as a real record but with no valid content. The check treats it as a damaged copy and
// goes on to the next one, unlike a copy with another version's magic, which is refused.
Buf garbage() { return Buf(kMetadataRecordSize, 0x5A); }

// For keys written out byte by byte, mostly malformed ones that the key helpers would not produce.
Buf key(std::initializer_list<uint8_t> bytes) { return Buf(bytes); }

TEST(IndexVerifyTest, RegistryPhase) {
  // Copy 2 becomes a valid record that disagrees with copies 0 and 1 in the name. A valid but
  // different copy is a conflict, whereas a damaged one is passed over.
  auto other_name = [](Catalog& c) {
    IndexDescriptor d = c.index(1);
    d.name = "other";
    Buf payload = *encode_index_descriptor_payload(d);
    c.put(index_descriptor_key(d.id, 2),
          *encode_metadata_record(kIndexDescriptorMagic, Bytes(payload)));
  };
  // Makes the change function for the cases that clear one feature bit. The inner lambda holds the
  // bits by value because it runs after this call has returned.
  auto clear = [](uint64_t bits) { return [bits](Catalog& c) { c.clear_features(bits); }; };
  run_cases({
      {"a valid catalog", false, [](Catalog&) {}, std::nullopt, ""},
      {"an empty first-form database", true, [](Catalog&) {}, std::nullopt, ""},
      {"a registry entry without the feature word", true,
       [](Catalog& c) { c.put(index_tag_key(kIndexRegistryTag, IndexId{1}), be32(1)); }, K::Corrupt,
       "index registry without feature envelope"},
      {"an id at the allocator", false,
       [](Catalog& c) { c.put(index_tag_key(kIndexRegistryTag, IndexId{11}), be32(1)); },
       K::Corrupt, "index registry entry"},
      {"id 0", false,
       [](Catalog& c) {
         // The tag is followed by a length byte, 0x81 for one byte, and the id. Ids start at 1 and
         // the built catalog's allocator stands at 11, so 1 to 10 are acceptable; 0 is below the
         // range, and 11 in the case above is already outside it.
         c.put(key({0x04, 0x81, 0x00}), be32(1));
       },
       K::Corrupt, "index registry entry"},
      {"a registry key with a trailing byte", false,
       [](Catalog& c) {
         // Id 1 is registered and decodes well, but the key must end after it.
         c.put(key({0x04, 0x81, 0x01, 0x00}), be32(1));
       },
       K::Corrupt, "index registry entry"},
      {"a registry value of 5 bytes", false,
       [](Catalog& c) { c.put(index_tag_key(kIndexRegistryTag, IndexId{1}), cat(be32(1), {0})); },
       K::Corrupt, "index registry entry"},
      {"a noncanonical registry id", false,
       [](Catalog& c) {
         // This is id 5 spelled in two bytes with a leading zero. Index 5 exists, so it is the
         // spelling that is refused: an integer key must use the shortest form, here 0x81, 0x05.
         c.put(key({0x04, 0x82, 0x00, 0x05}), be32(1));
       },
       K::Corrupt, "noncanonical integer key"},
      {"copies 0 and 1 damaged", false,
       [](Catalog& c) {
         // Two of three copies are unreadable, yet the case passes: one good copy is enough.
         c.put(index_descriptor_key(IndexId{1}, 0), garbage());
         c.put(index_descriptor_key(IndexId{1}, 1), garbage());
       },
       std::nullopt, ""},
      {"a copy naming another index is damage", false,
       [](Catalog& c) { c.put_descriptor_copy(0, IndexId{1}, c.index(2)); }, std::nullopt, ""},
      {"copies that differ", false, other_name, K::Corrupt, "conflicting metadata copies"},
      {"no copy left", false,
       [](Catalog& c) {
         // Erases the three descriptor copies while the registry entry stays, so the check has an
         // id to look up and nothing to read for it.
         for (uint8_t copy = 0; copy < 3; ++copy) c.erase(index_descriptor_key(IndexId{1}, copy));
       },
       K::Corrupt, "all metadata copies missing or damaged"},
      {"a copy of another version", false,
       [](Catalog& c) {
         // The payload is the correct one and copies 0 and 1 are good, yet a copy with another
         // version's magic ends the check with Unsupported. It is not skipped like damage.
         c.put_descriptor_copy(2, IndexId{1}, c.index(1), metadata_magic("Z7IDX02"));
       },
       K::Unsupported, "index descriptor envelope"},
      {"exact vector without bit 2", false, clear(feature::kExactVector), K::Corrupt,
       "exact vector descriptor without feature admission"},
      {"spatial point without bit 3", false, clear(feature::kSpatialPoint), K::Corrupt,
       "spatial point descriptor without feature admission"},
      {"text without bit 4", false, clear(feature::kText), K::Corrupt,
       "text descriptor without feature admission"},
      {"quantized vector without bit 5", false, clear(feature::kQuantizedVector), K::Corrupt,
       "quantized vector descriptor without feature admission"},
      {"spatial geometry without bit 8", false, clear(feature::kSpatialGeometry), K::Corrupt,
       "spatial geometry descriptor without feature admission"},
      {"vamana graph without bit 15", false, clear(feature::kVamanaGraph), K::Corrupt,
       "vamana graph descriptor without feature admission"},
      {"an expression without bit 10", false, clear(feature::kExpressionIndex), K::Corrupt,
       "expression index descriptor without feature admission"},
      {"a JSON member without bit 16", false, clear(feature::kJsonMemberIndex), K::Corrupt,
       "JSON path expression index descriptor without feature admission"},
      {"a per-index tree without bit 7", false, clear(feature::kPerIndexTree), K::Corrupt,
       "per-index tree descriptor without feature admission"},
      {"a registry value of another collection", false,
       [](Catalog& c) { c.put(index_tag_key(kIndexRegistryTag, IndexId{1}), be32(2)); }, K::Corrupt,
       "index registry collection"},
      {"no mapping", false, [](Catalog& c) { c.erase(collection_index_key(kDocs, IndexId{1})); },
       K::Corrupt, "index catalog mapping"},
      {"a mapping with a value", false,
       [](Catalog& c) { c.put(collection_index_key(kDocs, IndexId{1}), {0}); }, K::Corrupt,
       "index catalog mapping"},
      {"no name", false, [](Catalog& c) { c.erase(index_name_key(kDocs, "by_title")); }, K::Corrupt,
       "index catalog mapping"},
      {"a name of another index", false,
       [](Catalog& c) { c.put(index_name_key(kDocs, "by_title"), ord_u64(2)); }, K::Corrupt,
       "index catalog mapping"},
      {"a name value with a trailing byte", false,
       [](Catalog& c) { c.put(index_name_key(kDocs, "by_title"), cat(ord_u64(1), {0})); },
       K::Corrupt, "index catalog mapping"},
      {"a collection descriptor of another collection", false,
       [](Catalog& c) {
         // A valid descriptor of collection 2 stored under the key of collection 1. All three
         // copies are replaced, since one alone would be reported as a conflict before the
         // identity is compared.
         CatalogDescriptor other;
         other.name = "other";
         other.collection = CollectionId{2};
         other.layout_id = 1;
         Buf payload = *encode_catalog_descriptor(other);
         Buf record = *encode_metadata_record(kCatalogDescriptorMagic, Bytes(payload));
         for (uint8_t copy = 0; copy < 3; ++copy)
           c.put(collection_replica_key(kCatalogDescriptorTag, kDocs, copy), record);
       },
       K::Corrupt, "indexed collection identity"},
      {"no collection descriptor", false,
       [](Catalog& c) {
         // The answer is the same as for lost index descriptors: both kinds of metadata copies
         // fail with one text.
         for (uint8_t copy = 0; copy < 3; ++copy)
           c.erase(collection_replica_key(kCatalogDescriptorTag, kDocs, copy));
       },
       K::Corrupt, "all metadata copies missing or damaged"},
      {"a layout recording another id", false,
       [](Catalog& c) {
         // The fields are right, but the record says layout 2 under the key of layout 1. All
         // copies agree on it, so the mismatch of the id is what remains to be found.
         Buf record = *encode_layout_descriptor(2, docs_fields());
         for (uint8_t copy = 0; copy < 3; ++copy) c.put(layout_replica_key(1, copy), record);
       },
       K::Corrupt, "index field/layout mismatch"},
      {"layout copies that differ", false,
       [](Catalog& c) {
         // One copy gains a field that the indexes do not use. Even so the copies conflict,
         // because they must agree as a whole and not just on the indexed fields.
         std::vector<LayoutField> fields = docs_fields();
         fields.push_back({"extra", Kind{Kind::Int}});
         c.put(layout_replica_key(1, 2), *encode_layout_descriptor(1, fields));
       },
       K::Corrupt, "conflicting metadata copies"},
      {"a damaged layout copy", false,
       [](Catalog& c) { c.put(layout_replica_key(1, 0), garbage()); }, std::nullopt, ""},
      {"a field the layout lacks", false,
       [](Catalog& c) {
         // Name, owner and id stay as they were; only the field points to nothing in layout 1.
         IndexDescriptor d = c.index(1);
         d.field = "nope";
         c.rewrite(d);
       },
       K::Corrupt, "index field/layout mismatch"},
      {"a scalar kind the field has not", false,
       [](Catalog& c) {
         // Field "n" is declared as an integer, and a scalar index must carry exactly the kind of
         // its field.
         IndexDescriptor d = c.index(2);
         d.kind = Kind{Kind::Real};
         c.rewrite(d);
       },
       K::Corrupt, "index field/layout mismatch"},
      {"lower() over a json field", false,
       [](Catalog& c) {
         // The field exists, but lower() needs a text column and "doc" holds JSON.
         IndexDescriptor d = c.index(3);
         d.field = "doc";
         c.rewrite(d);
       },
       K::Corrupt, "index field/layout mismatch"},
      {"a JSON member over a text field", false,
       [](Catalog& c) {
         // The reverse of the case above: member access needs a JSON column and "title" is text.
         // The index kind, Text, equals the field's kind here, so comparing kinds alone would let
         // it pass.
         IndexDescriptor d = c.index(4);
         d.field = "title";
         c.rewrite(d);
       },
       K::Corrupt, "index field/layout mismatch"},
      {"a vector of another dimension", false,
       [](Catalog& c) {
         // The dimension is part of the kind: 4 does not match the 3 declared for "emb".
         IndexDescriptor d = c.index(5);
         d.kind = Kind::vector(4);
         c.rewrite(d);
       },
       K::Corrupt, "index field/layout mismatch"},
      {"a header count above the entries", false,
       [](Catalog& c) {
         // The allocator is raised along with the count, so ids 1 to 10 stay valid and the count,
         // 11 against ten entries, is the one thing wrong.
         c.set_index_fields(IndexFields{kAllIndexFeatures, 12, 11});
       },
       K::Corrupt, "index registry count"},
      {"a header count below the entries", false,
       [](Catalog& c) {
         // The allocator is right at 11; the count of 9 is one short of the ten entries.
         c.set_index_fields(IndexFields{kAllIndexFeatures, 11, 9});
       },
       K::Corrupt, "index registry count"},
  });
}

TEST(IndexVerifyTest, DescriptorReplicaPhase) {
  // Id 20 is outside the built catalog, so a replica under it has no registry entry. The
  // descriptor itself is well formed.
  auto orphan = []() { return descriptor(20, IndexFamily::Scalar, "lost", "n", Kind{Kind::Int}); };
  run_cases({
      {"copy byte 3", false,
       [](Catalog& c) {
         // A replica key is the tag, a copy byte and the index id. Copies are numbered 0 to 2, so
         // 3 fails although index 1 exists.
         c.put(key({0x03, 0x03, 0x81, 0x01}), garbage());
       },
       K::Corrupt, "index replica key"},
      {"a key of 2 bytes", false,
       [](Catalog& c) {
         // Tag and copy byte are there, but the id is missing, which is reported as a bad key.
         c.put(key({0x03, 0x00}), garbage());
       },
       K::Corrupt, "index replica key"},
      {"id 0", false,
       [](Catalog& c) {
         // From here the key has its basic shape and the id part is at fault, so the text changes
         // from "key" to "identity".
         c.put(key({0x03, 0x00, 0x81, 0x00}), garbage());
       },
       K::Corrupt, "index replica identity"},
      {"a trailing byte", false,
       [](Catalog& c) {
         // Names copy 1 of index 1, which exists, with one byte left over after the id.
         c.put(key({0x03, 0x01, 0x81, 0x01, 0x00}), garbage());
       },
       K::Corrupt, "index replica identity"},
      {"a replica without a registry entry", false,
       [orphan](Catalog& c) { c.put_descriptor_copy(1, IndexId{20}, orphan()); }, K::Corrupt,
       "orphan index descriptor"},
      {"a damaged replica without a registry entry", false,
       [](Catalog& c) { c.put(index_descriptor_key(IndexId{20}, 0), garbage()); }, K::Corrupt,
       "orphan index descriptor"},
      {"an unregistered replica of another version", false,
       [orphan](Catalog& c) {
         // The same unregistered id gave "orphan" in the case before last. With another version's
         // magic the answer is Unsupported, so the envelope is judged before the search for a
         // registry entry.
         c.put_descriptor_copy(0, IndexId{20}, orphan(), metadata_magic("Z7IDX02"));
       },
       K::Unsupported, "index descriptor envelope"},
      {"a replica in a first-form database", true,
       [orphan](Catalog& c) { c.put_descriptor_copy(0, IndexId{20}, orphan()); }, K::Corrupt,
       "orphan index descriptor"},
  });
}

// The registry phase asks whether each registered index has its mapping. This one looks from the
// other side, for mappings that belong to no registered index, so the cases add records and leave
// the right ones in place. The value of an extra mapping does not matter: with one byte in it the
// answer is still "orphan".
TEST(IndexVerifyTest, MappingPhase) {
  run_cases({
      {"a mapping of an unregistered index", false,
       [](Catalog& c) { c.put(collection_index_key(kDocs, IndexId{20}), {}); }, K::Corrupt,
       "orphan collection index mapping"},
      {"a mapping under another collection", false,
       [](Catalog& c) { c.put(collection_index_key(CollectionId{2}, IndexId{1}), {}); }, K::Corrupt,
       "orphan collection index mapping"},
      {"a mapping with a trailing byte", false,
       [](Catalog& c) { c.put(cat(collection_index_key(kDocs, IndexId{1}), {0}), {}); }, K::Corrupt,
       "orphan collection index mapping"},
      {"an extra mapping with a value", false,
       [](Catalog& c) { c.put(collection_index_key(kDocs, IndexId{20}), {1}); }, K::Corrupt,
       "orphan collection index mapping"},
      {"a collection id of 2^32", false,
       [](Catalog& c) {
         // The collection id takes five bytes, 1 followed by four zeros, and is one more than 32
         // bits can hold. It must fail as out of range and not wrap to 0. The index id 1 after it
         // is valid.
         c.put(key({0x05, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01}), {});
       },
       K::Corrupt, "out of range integral type conversion attempted"},
      {"a mapping in a first-form database", true,
       [](Catalog& c) { c.put(collection_index_key(kDocs, IndexId{1}), {}); }, K::Corrupt,
       "orphan collection index mapping"},
  });
}

// The proper name records stay, so the registry phase passes and the extra name is found here. An
// id that is unregistered or followed by more bytes makes the name an orphan; a registered id with
// a name or collection other than its descriptor's is a mismatch, which rules out aliases.
TEST(IndexVerifyTest, NamePhase) {
  run_cases({
      {"a name value with a trailing byte", false,
       [](Catalog& c) { c.put(index_name_key(kDocs, "extra"), cat(ord_u64(1), {0})); }, K::Corrupt,
       "orphan index name"},
      {"a name of an unregistered index", false,
       [](Catalog& c) { c.put(index_name_key(kDocs, "extra"), ord_u64(20)); }, K::Corrupt,
       "orphan index name"},
      {"an empty name value", false, [](Catalog& c) { c.put(index_name_key(kDocs, "extra"), {}); },
       K::Corrupt, "truncated integer key"},
      {"a name under another collection", false,
       [](Catalog& c) { c.put(index_name_key(CollectionId{2}, "by_title"), ord_u64(1)); },
       K::Corrupt, "index name mapping mismatch"},
      {"a second name of an index", false,
       [](Catalog& c) { c.put(index_name_key(kDocs, "alias"), ord_u64(1)); }, K::Corrupt,
       "index name mapping mismatch"},
      {"a name that is not UTF-8", false,
       [](Catalog& c) { c.put(cat(index_name_key(kDocs, "a"), {0xFF}), ord_u64(1)); }, K::Corrupt,
       "invalid utf-8 sequence of 1 bytes from index 1"},
      {"a collection id of 2^32", false,
       [](Catalog& c) {
         // The name follows the collection id directly, so 'x' is a complete name. The id, 2^32
         // again, is refused before the name can matter.
         c.put(key({0x11, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 'x'}), ord_u64(1));
       },
       K::Corrupt, "out of range integral type conversion attempted"},
  });
}

TEST(IndexVerifyTest, FamilyRecordPhase) {
  // One row per record tag. Several tags may share a message: four of them belong to text entries
  // and two to text segments.
  struct Family {
    uint8_t tag;
    const char* text;
  } families[] = {
      {'s', "exact vector entries without feature admission"},
      {'t', "spatial point entries without feature admission"},
      {'u', "text entries without feature admission"},
      {'v', "text entries without feature admission"},
      {'w', "text entries without feature admission"},
      {'x', "text entries without feature admission"},
      {'z', "text segments without feature admission"},
      {'{', "text segments without feature admission"},
      {'y', "quantized vector entries without feature admission"},
      {0x7C, "spatial geometry entries without feature admission"},
  };
  std::vector<Case> cases;
  for (const Family& f : families) {
    // Copied out of the loop variable because the lambda runs later, in run_cases.
    uint8_t tag = f.tag;
    cases.push_back({f.text, true,
                     [tag](Catalog& c) {
                       // On a bare database the header has no index fields, so no family is
                       // admitted and a single record under the tag is enough to fail.
                       c.put(key({tag, 0x81, 0x01}), {1});
                     },
                     K::Corrupt, f.text});
  }
  // Segments need their own bit, whatever the text bit says.
  cases.push_back({"a segment with bit 4 and without bit 6", false,
                   [](Catalog& c) {
                     // The bit for text entries stays set, and the built catalog's text index with
                     // it.
                     c.clear_features(feature::kPackedText);
                     c.put(key({'z', 0x81, 0x07}), {1});
                   },
                   K::Corrupt, "text segments without feature admission"});
  // Records the header admits, and the families this check leaves alone.
  cases.push_back({"admitted records", false,
                   [&families](Catalog& c) {
                     // Capturing the array by reference is valid because run_cases is called
                     // before this function returns. With all bits set, a record under every
                     // listed tag passes.
                     for (const Family& f : families) c.put(key({f.tag, 0x81, 0x01}), {1});
                   },
                   std::nullopt, ""});
  cases.push_back({"families without a presence test", true,
                   [](Catalog& c) {
                     // Records under these four tags pass even without index fields in the header.
                     for (uint8_t tag : {uint8_t('p'), uint8_t('}'), uint8_t(0x7F), uint8_t(0x60)})
                       c.put(key({tag, 0x81, 0x01}), {1});
                   },
                   std::nullopt, ""});
  // The first test in order decides.
  cases.push_back({"the first family in order", true,
                   [](Catalog& c) {
                     // Either record would fail alone. The quantized vector one is written first,
                     // yet the spatial point one is reported, so the order of writing does not
                     // decide.
                     c.put(key({'y', 0x81, 0x01}), {1});
                     c.put(key({'t', 0x81, 0x01}), {1});
                   },
                   K::Corrupt, "spatial point entries without feature admission"});
  run_cases(cases);
}

TEST(IndexVerifyTest, AtMost64IndexesPerCollection) {
  {
    Catalog catalog;
    // Ten fixed indexes and 54 more make 64, the highest number allowed.
    catalog.build(54);  // 64 indexes
    EXPECT_EQ(describe(catalog.verify()), "ok");
  }
  Catalog catalog;
  // With 55 extra indexes there are 65. Header count and allocator fit that number, so the limit
  // per collection is the one rule broken.
  catalog.build(55);
  EXPECT_EQ(describe(catalog.verify()),
            describe(std::unexpected(Error::corrupt("collection index count exceeds 64"))));
  auto reopened = catalog.reopen();
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().message(), "collection index count exceeds 64");
}

TEST(IndexVerifyTest, PoisonedStoreAnswersKernel) {
  Catalog catalog;
  catalog.build();
  // A store that cannot be read must be told apart from a bad catalog: the valid catalog built
  // above must give a Kernel error here, not Corrupt.
  catalog.db().store().poison();
  auto r = catalog.verify();
  ASSERT_FALSE(r);
  // Asserted and not just expected, since the next line reads the kernel part of the error, which
  // belongs to this kind.
  ASSERT_EQ(r.error().kind(), K::Kernel);
  EXPECT_EQ(r.error().kernel().kind(), KernelError::Kind::StorePoisoned);
}

// Checks the rendered text without a database. The expression does not hold its column, so the
// field name is passed in beside it.
TEST(IndexVerifyTest, ExpressionText) {
  EXPECT_EQ(expression_text(IndexExpression{IndexExpression::Kind::Lower, ""}, "title"),
            "lower(title)");
  EXPECT_EQ(expression_text(IndexExpression{IndexExpression::Kind::JsonMember, "city"}, "doc"),
            "(doc->>'city')");
}

}  // namespace index_verify_test
}  // namespace zorvial::engine
