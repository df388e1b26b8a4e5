// A database on disk for the row put, read and delete tests, with verbs to create collections
// (optionally keeping timestamps or bound as an edge table), commit, roll back, reopen, and
// look at the raw records of a row.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/create.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine::testing {

// A clock that answers what the test sets.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t seconds) : seconds(seconds) {}
  int64_t now_unix_seconds() const override { return seconds; }
  int64_t now_unix_micros() const override { return seconds * 1000000; }
  int64_t seconds;
};

inline kernel::Bytes key_bytes(std::string_view s) {
  return kernel::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

inline std::string shown(const Error& e) { return e.display(); }

class RowWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  Database& db() { return *db_; }
  void reopen() {
    db_.reset();
    db_.emplace(open_ok(dir_.sub("db")));
    db_->set_clock(clock_);
  }
  void commit() {
    auto flushed = flush_allocators(db());
    ASSERT_TRUE(flushed) << flushed.error().display();
  }
  void rollback() {
    auto restored = restore_catalog_after_rollback(db());
    ASSERT_TRUE(restored) << restored.error().display();
  }

  // A committed collection of `fields`.
  CollectionId create(std::string_view name, std::vector<LayoutField> fields,
                      std::vector<ColumnRule> rules = {}) {
    auto created = db().create_collection("public", name, std::move(fields), {}, std::move(rules));
    EXPECT_TRUE(created) << created.error().display();
    commit();
    return created ? *created : CollectionId{};
  }

  // Turns a committed collection into one that keeps timestamps: a new layout with the two
  // timestamp fields, and the descriptor naming it. Rows already stored keep their layout.
  void keep_timestamps(CollectionId collection) {
    CatalogDescriptor descriptor = *catalog_entry(db(), collection);
    std::vector<LayoutField> fields = (*collection_layout(db(), collection)).fields;
    auto [next_collection, next_layout] = *read_collection_header(db());
    auto layout = build_collection_layout(next_layout, fields, true);
    ASSERT_TRUE(layout) << layout.error().display();
    ASSERT_TRUE(write_layout_replicas(db(), *layout));
    ASSERT_TRUE(write_collection_header(db(), next_collection, next_layout + 1));
    descriptor.timestamps = true;
    descriptor.layout_id = next_layout;
    ASSERT_TRUE(write_catalog_descriptor(db(), descriptor));
    commit();
  }

  // Rewrites the descriptor with an (empty) edge-table binding.
  void bind_as_edge_table(CollectionId collection) {
    CatalogDescriptor descriptor = *catalog_entry(db(), collection);
    descriptor.binding = EdgeTableBinding{};
    ASSERT_TRUE(write_catalog_descriptor(db(), descriptor));
    commit();
  }

  // The raw value under `key` in the transaction's view.
  std::optional<std::vector<uint8_t>> raw(const std::vector<uint8_t>& key) {
    auto found = tx_get(db(), kernel::Bytes(key.data(), key.size()));
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : std::nullopt;
  }
  bool has_mapping(CollectionId collection, std::string_view key) {
    return raw(external_key_mapping_key(collection, key_bytes(key))).has_value();
  }
  bool has_sidecar(EntityId entity, uint64_t ordinal) {
    return raw(vector_sidecar_key(entity, ordinal)).has_value();
  }
  std::optional<uint64_t> count(CollectionId collection) {
    auto counted = live_row_count(db(), collection);
    EXPECT_TRUE(counted) << counted.error().display();
    return counted ? *counted : std::nullopt;
  }

  TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1000);
  std::optional<Database> db_;
};

}  // namespace zorvial::engine::testing
