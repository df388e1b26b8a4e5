// A database with one collection of every indexable kind, and the verbs the index tests share:
// register an index, read back its descriptor and entries, commit and reopen.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine::testing {

using Buf = std::vector<uint8_t>;

// The collection "docs": email, nick (text), n (int), doc (json), emb (vector 3), loc (point),
// area (geo), in this order after "__z7_key".
inline std::vector<LayoutField> indexable_fields() {
  // family_request names these fields and repeats their kinds, so a change here, such as another
  // dimension for emb, must be made there too.
  return {LayoutField{"email", Kind{Kind::Text}}, LayoutField{"nick", Kind{Kind::Text}},
          LayoutField{"n", Kind{Kind::Int}},      LayoutField{"doc", Kind{Kind::Json}},
          LayoutField{"emb", Kind::vector(3)},    LayoutField{"loc", Kind{Kind::Point}},
          LayoutField{"area", Kind{Kind::Geo}}};
}

// A request as the statement layer makes it for each family.
inline IndexRequest scalar_request(CollectionId c, std::string name, std::string field,
                                   Kind kind = Kind{Kind::Text}, bool unique = false) {
  // The defaults describe a plain index on a text field. For a field such as n the caller must
  // pass the matching kind.
  IndexRequest r;
  r.collection = c;
  r.name = std::move(name);
  r.field = std::move(field);
  r.kind = kind;
  r.unique = unique;
  r.family = IndexFamily::Scalar;
  r.per_index_tree = true;
  return r;
}

// Picks for each family a field of indexable_fields that it can index, so a test can loop over
// families with only a collection and a name.
inline IndexRequest family_request(CollectionId c, std::string name, IndexFamily family) {
  IndexRequest r;
  r.collection = c;
  r.name = std::move(name);
  r.family = family;
  switch (family) {
    case IndexFamily::SpatialPoint:
      // Only the point and scalar families ask for a tree of their own here; the others leave
      // per_index_tree at its default.
      r.field = "loc", r.kind = Kind{Kind::Point}, r.admission_bits = 0x8, r.per_index_tree = true;
      break;
    case IndexFamily::SpatialGeometry:
      r.field = "area", r.kind = Kind{Kind::Geo}, r.admission_bits = 0x100;
      break;
    case IndexFamily::ExactVector:
      // The three vector families share emb, and the dimension 3 repeats that of the column.
      r.field = "emb", r.kind = Kind::vector(3), r.admission_bits = 0x4;
      break;
    case IndexFamily::QuantizedVector:
      r.field = "emb", r.kind = Kind::vector(3), r.admission_bits = 0x20;
      break;
    case IndexFamily::VamanaGraph:
      r.field = "emb", r.kind = Kind::vector(3), r.admission_bits = 0x8000;
      break;
    case IndexFamily::Text:
      r.field = "nick", r.kind = Kind{Kind::Text}, r.admission_bits = 0x10;
      break;
    case IndexFamily::Scalar:
      // The scalar case leaves admission_bits untouched, as scalar_request does.
      r.field = "n", r.kind = Kind{Kind::Int}, r.per_index_tree = true;
      break;
  }
  return r;
}

class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(open_ok(dir_.sub("db")));
    // The collection is created but not committed; a test that needs it on disk calls commit or
    // reopen.
    docs_ = add_collection("docs");
  }

  Database& db() { return *db_; }

  // Every collection gets the same fields, so requests built for docs_ also fit any other one by
  // changing the id.
  CollectionId add_collection(const std::string& name) {
    auto id = db_->create_collection("public", name, indexable_fields(), {}, {});
    EXPECT_TRUE(id) << id.error().display();
    return id ? *id : CollectionId{};
  }

  IndexId create(const IndexRequest& request) {
    auto id = create_index(*db_, request);
    EXPECT_TRUE(id) << request.name << ": " << id.error().display();
    // A failed creation fails the test but does not stop it, and the caller goes on with a default
    // id.
    return id ? *id : IndexId{};
  }

  IndexDescriptor descriptor(IndexId id) {
    auto d = read_index_descriptor(*db_, id);
    EXPECT_TRUE(d) << d.error().display();
    return d ? *d : IndexDescriptor{};
  }

  // Every key in the index's entry tree (its own tree or the store's) that starts with prefix.
  std::vector<kernel::OwnedEntry> entries(IndexId id, const Key& prefix) {
    IndexDescriptor d = descriptor(id);
    // An index without a tree of its own keeps its entries in the main tree among other records,
    // which is why the scan needs a prefix.
    TreeSelector tree = d.tree ? TreeSelector(*d.tree) : TreeSelector(MainTree{});
    std::vector<kernel::OwnedEntry> out;
    auto cursor = tx_cursor_seek(*db_, tree, kernel::Bytes(prefix.data(), prefix.size()));
    EXPECT_TRUE(cursor) << cursor.error().display();
    if (!cursor) return out;
    while (true) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry) break;
      const Buf& key = (*entry)->key;
      // The cursor starts at the prefix and moves in key order, so the first key without it ends
      // the scan. With prefix 05 01, the keys 05 01 00 and 05 01 09 are collected and 05 02 stops
      // the loop. The size test comes first so that the comparison never reads past a short key.
      if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
        break;
      out.push_back(std::move(**entry));
    }
    return out;
  }

  // Looks in the main tree only; an entry of an index with its own tree is not found here and has
  // to be read through entries.
  bool main_has(const Key& key) {
    auto found = db_->store().main_get(kernel::Bytes(key.data(), key.size()));
    EXPECT_TRUE(found);
    return found && found->has_value();
  }

  void commit() {
    auto done = flush_allocators(*db_);
    ASSERT_TRUE(done) << done.error().display();
  }

  // Commits, closes and opens again: the open verifies the whole index catalog.
  void reopen() {
    commit();
    // Closes the old database before the same directory is opened again. If that open fails, db_
    // stays empty and db() must not be called.
    db_.reset();
    auto reopened = open_database(dir_.sub("db"), config_with(SyncMode::Normal));
    ASSERT_TRUE(reopened) << reopened.error().display();
    db_.emplace(std::move(*reopened));
  }

  TempDir dir_;
  std::optional<Database> db_;
  CollectionId docs_;
};

}  // namespace zorvial::engine::testing
