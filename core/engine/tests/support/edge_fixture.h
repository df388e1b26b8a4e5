// A database with the graph feature admitted and a graph header of three edge types (1..3) and
// two named contexts (1, 2, besides the base context 0), with verbs that write edges and
// endpoint keys and look at what the store holds. Entities need no row records.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine::testing {

inline EntityId entity(uint32_t collection, uint64_t sequence) {
  return EntityId{CollectionId{collection}, sequence};
}
inline EdgeKey edge(EntityId source, uint64_t type, EntityId destination, uint64_t context = 0) {
  return EdgeKey{source, GraphContextId{context}, EdgeTypeId{type}, destination};
}

class EdgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(open_ok(dir_.sub("db")));
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(admit_feature(db(), feature::kEndpointSets));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{4, 3, 3, 2}));
  }
  Database& db() { return *db_; }

  static std::vector<uint8_t> properties(const JsonValue& value) {
    return *encode_edge_properties(value);
  }
  static std::vector<uint8_t> weight(int64_t w) {
    return properties(JsonValue::object({{"w", JsonValue(w)}}));
  }

  void put(const Key& key, const std::vector<uint8_t>& value = {}) {
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_put(*store, key, value));
  }
  void remove(const Key& key) {
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_delete(*store, key));
  }
  std::optional<std::vector<uint8_t>> get(const Key& key) {
    auto found = tx_get(db(), key);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : std::nullopt;
  }
  bool has(const Key& key) { return get(key).has_value(); }
  // The keys of the main tree that start with `prefix`.
  std::vector<Key> keys_under(const Key& prefix) {
    std::vector<Key> keys;
    auto cursor = tx_cursor_seek(db(), prefix);
    EXPECT_TRUE(cursor);
    if (!cursor) return keys;
    while (true) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry) break;
      const Key& key = (*entry)->key;
      if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
        break;
      keys.push_back(key);
    }
    return keys;
  }

  // A whole edge as the link paths write it: both records, then the endpoint keys.
  void link(const EdgeKey& e, uint64_t edge_id = 0) {
    std::vector<uint8_t> value = weight(1);
    if (edge_id == 0) {
      ASSERT_TRUE(write_edge_records(db(), e, value));
    } else {
      put(edge_record_key(kPrimaryEdgeTag, e, edge_id), value);
      put(edge_record_key(kReverseEdgeTag, e, edge_id));
    }
    ASSERT_TRUE(write_endpoint_keys(db(), e));
  }
  bool edge_present(const EdgeKey& e, uint64_t edge_id = 0) {
    bool primary = has(edge_record_key(kPrimaryEdgeTag, e, edge_id));
    bool reverse = has(edge_record_key(kReverseEdgeTag, e, edge_id));
    EXPECT_EQ(primary, reverse);
    return primary && reverse;
  }
  static Key source_end(const EdgeKey& e) {
    return endpoint_key(e.context, e.edge_type, kSourceEnd, e.source);
  }
  static Key destination_end(const EdgeKey& e) {
    return endpoint_key(e.context, e.edge_type, kDestinationEnd, e.destination);
  }

  TempDir dir_;
  std::optional<Database> db_;
};

}  // namespace zorvial::engine::testing
