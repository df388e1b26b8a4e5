/*
 * Checks how a collection's descriptor is loaded from its three stored copies, and how the
 * database's one-entry slot answers repeated loads. Tests write whole descriptors or single raw
 * copies, empty the slot when the store must be read, then compare the loaded value or the error
 * text. The slot is the state shared between steps: a load or a descriptor write fills it, while
 * raw copy writes and deletes leave it alone. Further tests cover what is built on the load:
 * feature admission, the refusal of DROPPING collections, the layout view and the edge table
 * binding.
 */
#include "core/engine/src/catalog/collections/collection_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_table_binding.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace collection_lookup_test {

using Buf = std::vector<uint8_t>;

// The refusal for a collection named `c` in phase Rows with 4096 entries removed. The closing
// statement says CASCADE even though the matching descriptor is dropping in Restrict mode.
const std::string kDroppingRows =
    "collection `c` is DROPPING (phase rows, 4096 entries removed): it holds no readable state and "
    "accepts no writes; DROP TABLE c CASCADE finishes the drop";

// Layout 1 is only named here, not written: loading a descriptor does not need its layout to
// exist, while collection_layout does.
CatalogDescriptor named(uint32_t id, std::string name) {
  CatalogDescriptor d;
  d.name = std::move(name);
  d.collection = CollectionId{id};
  d.layout_id = 1;
  return d;
}

// The value of a result that must succeed; a default value (and a failure) otherwise.
template <class T>
T ok(Result<T> r) {
  // The streamed text is evaluated only when the check fails, so error() is not called on a
  // success.
  EXPECT_TRUE(r) << r.error().display();
  return r ? std::move(*r) : T{};
}

// Builds the bytes of one stored copy, so that a test can give each of the three positions
// different content.
Buf record_of(const CatalogDescriptor& d) {
  Buf payload = *encode_catalog_descriptor(d);
  return *encode_metadata_record(kCatalogDescriptorMagic, payload);
}

class CollectionLookup : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_ok(dir_.sub("db"))); }

  Database& db() { return *db_; }
  // Writes all three copies, then empties the slot so that the next load reads them.
  void write(const CatalogDescriptor& d) {
    ASSERT_TRUE(write_catalog_descriptor(db(), d));
    forget();
  }
  // Without this a load of the collection last used would be answered from memory and would not
  // notice changed copies.
  void forget() { db().descriptor_slot().set(std::nullopt); }
  // Stores the bytes as given and does not touch the slot; a test that wants them read must call
  // forget() or load().
  void put_copy(uint32_t id, uint8_t copy, const Buf& record) {
    Key key = collection_replica_key(kCatalogDescriptorTag, CollectionId{id}, copy);
    ASSERT_TRUE(writer_put(db().store(), kernel::Bytes(key.data(), key.size()), record));
  }
  // Leaves the slot as it is, which the slot test relies on. It also runs before any copy of
  // collection 7 exists, so deleting an absent key has to succeed.
  void remove_copies(uint32_t id) {
    for (uint8_t copy = 0; copy < 3; ++copy) {
      Key key = collection_replica_key(kCatalogDescriptorTag, CollectionId{id}, copy);
      ASSERT_TRUE(writer_delete(db().store(), kernel::Bytes(key.data(), key.size())));
    }
  }
  // The load's error display, or "ok".
  std::string load(uint32_t id) {
    forget();
    auto r = load_catalog_descriptor(db(), CollectionId{id});
    return r ? "ok" : r.error().display();
  }
  // Returns a copy of the slot's content, so a test can compare it without holding the borrow.
  std::optional<CatalogDescriptor> slot() { return *db().descriptor_slot().borrow(); }

  // Declared before the database so that it is destroyed after it: the directory outlives the open
  // store.
  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(CollectionLookup, TheSlotServesRepeatedLoadsOfOneCollection) {
  CatalogDescriptor a = named(1, "a"), b = named(2, "b");
  write(a);
  write(b);
  ASSERT_TRUE(flush_allocators(db()));

  // The slot is empty after write(), so this load reads the store and leaves A in the slot for the
  // steps below.
  EXPECT_EQ(ok(load_catalog_descriptor(db(), a.collection)), a);
  EXPECT_EQ(slot(), a);
  // With its stored copies gone, A is still answered: the second fetch does not read the store.
  remove_copies(1);
  EXPECT_EQ(ok(catalog_entry(db(), a.collection)), a);
  EXPECT_EQ(ok(load_catalog_descriptor(db(), a.collection)), a);

  // B replaces A in the slot, so A is read again, and a failed load leaves the slot as it was.
  EXPECT_EQ(ok(catalog_entry(db(), b.collection)), b);
  EXPECT_EQ(slot(), b);
  EXPECT_EQ(load_catalog_descriptor(db(), a.collection).error().display(),
            "Corrupt(\"all metadata copies missing or damaged\")");
  EXPECT_EQ(slot(), b);

  // A written descriptor is the slot's content at once.
  CatalogDescriptor renamed = named(1, "a2");
  // Calls the writer directly instead of the fixture's write(), which would empty the slot and
  // hide what the writer put there.
  ASSERT_TRUE(write_catalog_descriptor(db(), renamed));
  EXPECT_EQ(slot(), renamed);
  EXPECT_EQ(ok(catalog_entry(db(), renamed.collection)), renamed);

  // The slot still holds this very descriptor, so the failure shows that the poisoned state is
  // checked before the slot may answer.
  db().set_poisoned();
  EXPECT_EQ(load_catalog_descriptor(db(), renamed.collection).error().display(), "Failed");
  EXPECT_EQ(catalog_entry(db(), renamed.collection).error().display(), "Failed");
}

TEST_F(CollectionLookup, AgreementOfTheThreeCopies) {
  CatalogDescriptor d = named(7, "seven");
  CatalogDescriptor other = named(7, "other");
  CatalogDescriptor foreign = named(8, "seven");  // another collection's descriptor
  Buf good = record_of(d);
  Buf damaged = good;
  damaged[11] ^= 1;
  // A well-formed record around four bytes that are no descriptor: the envelope is accepted and
  // only the decoding of the payload fails.
  Buf undecodable = *encode_metadata_record(kCatalogDescriptorMagic, Buf{0, 0, 0, 7});
  CatalogDescriptor bound = d;
  bound.binding = EdgeTableBinding{};
  Buf newer_payload = *encode_catalog_descriptor(bound);
  // The byte is changed before the record is encoded, so the envelope matches the altered payload
  // and the copy counts as newer, not as damaged.
  newer_payload[newer_payload.size() - 4] = 2;  // the binding's version byte
  Buf newer = *encode_metadata_record(kCatalogDescriptorMagic, newer_payload);

  struct Case {
    const char* what;
    // An empty optional means that this copy is not written at all.
    std::optional<Buf> copies[3];
    std::string result;
  };
  // Damaged, undecodable, foreign and absent copies are passed over, and one good copy is enough.
  // Usable copies must all agree, with no majority vote: good, other, good is a conflict although
  // two of the three match. An unsupported version is not passed over either, even in copy 2
  // behind two good ones.
  const Case cases[] = {
      {"all good", {good, good, good}, "ok"},
      {"copy 0 damaged", {damaged, good, good}, "ok"},
      {"copy 0 undecodable", {undecodable, good, good}, "ok"},
      {"only copy 2", {std::nullopt, damaged, good}, "ok"},
      {"another id is damage", {record_of(foreign), good, good}, "ok"},
      {"copies 1 and 2 differ",
       {damaged, good, record_of(other)},
       "Corrupt(\"conflicting metadata copies\")"},
      {"0 and 2 agree, 1 differs",
       {good, record_of(other), good},
       "Corrupt(\"conflicting metadata copies\")"},
      {"all absent",
       {std::nullopt, std::nullopt, std::nullopt},
       "Corrupt(\"all metadata copies missing or damaged\")"},
      {"all foreign",
       {record_of(foreign), record_of(foreign), record_of(foreign)},
       "Corrupt(\"all metadata copies missing or damaged\")"},
      {"a newer copy ends the load",
       {good, good, newer},
       "Unsupported(\"edge table tail version 2\")"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's copies; otherwise an absent copy would still be found under its
    // key.
    remove_copies(7);
    for (uint8_t copy = 0; copy < 3; ++copy) {
      if (c.copies[copy]) put_copy(7, copy, *c.copies[copy]);
    }
    EXPECT_EQ(load(7), c.result) << c.what;
    if (c.result == "ok") {
      EXPECT_EQ(slot(), d) << c.what;
    } else {
      // load() empties the slot first, so an empty slot afterwards shows that the failed load put
      // nothing in it.
      EXPECT_EQ(slot(), std::nullopt) << c.what;
    }
  }
}

TEST_F(CollectionLookup, FeatureAdmissionAndTheDroppingRefusal) {
  CatalogDescriptor dropping = named(3, "c");
  dropping.drop = DropState{4096, DropPhase::Rows, DropMode::Restrict};
  CatalogDescriptor qualified = named(4, "q");
  qualified.schema = "Sales";
  // Needs both features, so it shows which missing one is reported: the DROPPING refusal comes
  // first, and admitting schemas alone does not change it.
  CatalogDescriptor both = dropping;
  both.collection = CollectionId{5};
  both.schema = "Sales";
  // The writes succeed before any feature is admitted; the admission is checked when a descriptor
  // is loaded.
  write(dropping);
  write(qualified);
  write(both);

  EXPECT_EQ(load(3), "Corrupt(\"DROPPING catalog record without feature admission\")");
  EXPECT_EQ(load(4), "Corrupt(\"schema-qualified catalog record without feature admission\")");
  EXPECT_EQ(load(5), "Corrupt(\"DROPPING catalog record without feature admission\")");
  ASSERT_TRUE(admit_feature(db(), feature::kSchemas));
  EXPECT_EQ(load(4), "ok");
  EXPECT_EQ(load(5), "Corrupt(\"DROPPING catalog record without feature admission\")");
  ASSERT_TRUE(admit_feature(db(), feature::kDropInFlight));
  EXPECT_EQ(load(5), "ok");

  // A DROPPING collection loads, but no operation built on catalog_entry accepts it, slot or not.
  forget();
  EXPECT_EQ(ok(load_catalog_descriptor(db(), CollectionId{3})), dropping);
  // The first pass starts with the slot filled by the load above, the second with it empty, so the
  // refusal has to hold on both paths.
  for (bool cached : {true, false}) {
    if (!cached) forget();
    EXPECT_EQ(catalog_entry(db(), CollectionId{3}).error().display(),
              "InvalidInput(\"" + kDroppingRows + "\")");
    EXPECT_EQ(collection_layout(db(), CollectionId{3}).error().message(), kDroppingRows);
    EXPECT_EQ(collection_descriptor(db(), CollectionId{3}).error().message(), kDroppingRows);
  }
  CatalogDescriptor last = dropping;
  // A count of 0 is still printed, and the phase appears as words rather than as the enumerator's
  // name.
  last.drop = DropState{0, DropPhase::ExternalKeyMappings, DropMode::Cascade};
  write(last);
  EXPECT_EQ(catalog_entry(db(), CollectionId{3}).error().message(),
            "collection `c` is DROPPING (phase external-key mappings, 0 entries removed): it holds "
            "no readable state "
            "and accepts no writes; DROP TABLE c CASCADE finishes the drop");
}

TEST_F(CollectionLookup, LayoutView) {
  auto field = [](std::string name, Kind kind) { return LayoutField{std::move(name), kind}; };
  // Stored as the first field of both layouts but missing from the views expected below: the view
  // leaves it out.
  const LayoutField key = field("__z7_key", Kind{Kind::Text});
  const LayoutField a = field("a", Kind{Kind::Int});
  const LayoutField b = field("b", Kind::vector(3));
  const LayoutField created = field("_created_unix", Kind{Kind::Int});
  const LayoutField updated = field("_updated_unix", Kind{Kind::Int});
  ASSERT_TRUE(write_layout_replicas(db(), Layout{5, {key, a, b}}));
  ASSERT_TRUE(write_layout_replicas(db(), Layout{6, {key, a, b, created, updated}}));

  CatalogDescriptor plain = named(1, "plain");
  plain.layout_id = 5;
  plain.declared_types = {{"a", "bigint"}};
  ColumnRule required;
  required.field = "a";
  required.not_null = true;
  plain.column_rules = {required};
  write(plain);
  auto view = collection_layout(db(), CollectionId{1});
  ASSERT_TRUE(view) << view.error().display();
  // The schema reads "public" although the descriptor sets none, and the fields are a and b out of
  // the three stored in layout 5.
  CollectionLayout expected{
      "plain",  {a, b},          5,    plain.declared_types, plain.column_rules,
      "public", CollectionId{1}, false};
  EXPECT_EQ(*view, expected);

  CatalogDescriptor stamped = named(2, "stamped");
  stamped.layout_id = 6;
  stamped.timestamps = true;
  stamped.schema = "Sales";
  write(stamped);
  ASSERT_TRUE(admit_feature(db(), feature::kSchemas));
  view = collection_layout(db(), CollectionId{2});
  ASSERT_TRUE(view) << view.error().display();
  // Unlike the key field, the two timestamp fields stay visible in the view.
  EXPECT_EQ(view->fields, (std::vector<LayoutField>{a, b, created, updated}));
  EXPECT_EQ(view->schema, "Sales");
  EXPECT_TRUE(view->timestamps);
  EXPECT_EQ(view->layout_id, 6u);

  // A descriptor naming a layout that was never written answers the layout read's error.
  CatalogDescriptor orphan = named(3, "orphan");
  orphan.layout_id = 9;
  write(orphan);
  EXPECT_EQ(collection_layout(db(), CollectionId{3}).error().kind(), Error::Kind::Corrupt);
}

TEST_F(CollectionLookup, EdgeTableBindingOfACollection) {
  CatalogDescriptor table = named(1, "follows");
  // Both endpoints refer to collection 2, which is written only afterwards: writing a descriptor
  // does not require the collections it names to exist.
  table.binding =
      EdgeTableBinding{{{"src", CollectionId{2}}, {"dst", CollectionId{2}}},
                       {},
                       EdgeTableBinding::Declaration{"src", "dst", EdgeTypeId{1}, "social"}};
  write(table);
  write(named(2, "people"));
  EXPECT_EQ(ok(collection_descriptor(db(), CollectionId{1})), table.binding);
  // A collection without a binding is a success holding no value, distinct from the error that an
  // unknown id gives below.
  EXPECT_EQ(ok(collection_descriptor(db(), CollectionId{2})), std::nullopt);
  EXPECT_EQ(collection_descriptor(db(), CollectionId{9}).error().message(),
            "all metadata copies missing or damaged");
}

}  // namespace collection_lookup_test
}  // namespace zorvial::engine
