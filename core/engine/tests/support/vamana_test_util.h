// Shared by the Vamana graph tests: a database whose main tree the test fills with raw graph
// records, node records quantized from given lanes, and a checker of the graph invariants.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine::testing {

using Buf = std::vector<uint8_t>;

inline IndexDescriptor vamana_descriptor(uint64_t dimension, IndexId id = IndexId{5}) {
  IndexDescriptor d;
  d.id = id;
  d.collection = CollectionId{1};
  d.family = IndexFamily::VamanaGraph;
  d.state = IndexState::Ready;
  d.kind = Kind::vector(dimension);
  d.name = "emb_graph";
  d.field = "emb";
  return d;
}

// The little-endian f32 lanes of a sidecar.
inline Buf sidecar_of(const std::vector<float>& lanes) {
  Buf bytes(lanes.size() * 4);
  for (size_t lane = 0; lane < lanes.size(); ++lane)
    kernel::store_le(bytes.data() + 4 * lane, lanes[lane]);
  return bytes;
}

// The node record of `lanes` under layout 1, field ordinal 0.
inline Buf node_record(const std::vector<float>& lanes) {
  const Buf locator = {0, 0, 0, 1, 0, 0};
  auto record =
      quantize_sidecar(kernel::Bytes(locator), kernel::Bytes(sidecar_of(lanes)), lanes.size());
  EXPECT_TRUE(record) << record.error().display();
  return record ? *record : Buf{};
}

// A node record's dequantized lanes divided by their root, the zero vector kept zero: the
// tests' own road to the unit vectors a graph links by.
inline std::vector<double> unit_lanes_of(const Buf& record, uint64_t dimension) {
  QuantizedVector codes = checked_vamana_node(kernel::Bytes(record), dimension);
  DequantizedVector lanes = dequantize(codes.codes, codes.scale);
  const double root = std::sqrt(lanes.norm_sq);
  for (double& lane : lanes.lanes) lane = root == 0.0 ? 0.0 : lane / root;
  return lanes.lanes;
}

// The edge of `n` to `node`, or null.
inline const VamanaEdge* edge_to(const VamanaNode& n, uint64_t node) {
  for (const auto* list : {&n.pruned, &n.pending}) {
    for (const VamanaEdge& edge : *list) {
      if (edge.node == node) return &edge;
    }
  }
  return nullptr;
}

inline VamanaNode vamana_node(Database& db, IndexId index, uint64_t dimension, uint64_t id) {
  auto loaded = load_vamana_node(db, index, dimension, id);
  EXPECT_TRUE(loaded) << loaded.error().display();
  EXPECT_TRUE(loaded && *loaded) << "node " << id << " is missing";
  return loaded && *loaded ? **loaded : VamanaNode{};
}

// Every node id of the index's node range except the header.
inline std::vector<uint64_t> vamana_node_ids(Database& db, IndexId index) {
  Key prefix = vamana_node_key_prefix(index);
  std::vector<uint64_t> ids;
  auto cursor = tx_cursor_seek(db, kernel::Bytes(prefix));
  EXPECT_TRUE(cursor);
  while (cursor) {
    auto entry = cursor->next();
    EXPECT_TRUE(entry);
    if (!entry || !*entry) break;
    auto id = decode_vamana_node_key(kernel::Bytes((*entry)->key), kernel::Bytes(prefix));
    EXPECT_TRUE(id);
    if (!id || !*id) break;
    if ((*id)->node != 0) ids.push_back((*id)->node);
  }
  return ids;
}

// The graph invariants: the header's count is the number of nodes and its entry one of them;
// every node's edges name live nodes, within 96 in all and 48 pruned, and the other side lists
// it back with the same distance.
inline void expect_vamana_graph(Database& db, IndexId index, uint64_t dimension) {
  std::vector<uint64_t> ids = vamana_node_ids(db, index);
  auto h = read_vamana_header(db, index);
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(h->count, ids.size());
  if (!ids.empty()) {
    EXPECT_TRUE(std::ranges::find(ids, h->entry) != ids.end()) << "entry " << h->entry;
  }
  std::map<uint64_t, VamanaNode> nodes;
  for (uint64_t id : ids) nodes.emplace(id, vamana_node(db, index, dimension, id));
  for (const auto& [id, n] : nodes) {
    EXPECT_LE(n.pruned.size(), kVamanaDegree) << "node " << id;
    EXPECT_LE(n.edge_count(), kVamanaMaxEdges) << "node " << id;
    for (const auto* list : {&n.pruned, &n.pending}) {
      for (const VamanaEdge& edge : *list) {
        auto other = nodes.find(edge.node);
        if (other == nodes.end()) {
          ADD_FAILURE() << "node " << id << " lists dead node " << edge.node;
          continue;
        }
        const VamanaEdge* back = edge_to(other->second, id);
        EXPECT_TRUE(back) << "node " << edge.node << " does not list " << id;
        if (back) {
          EXPECT_EQ(back->distance, edge.distance);
        }
      }
    }
  }
}

class VamanaFixture : public TextStoreFixture {
 protected:
  void remove(const Buf& key) {
    auto store = require_writer(db());
    ASSERT_TRUE(store) << store.error().display();
    auto removed = writer_delete(**store, key);
    ASSERT_TRUE(removed) << removed.error().display();
  }

  bool has(const Buf& key) {
    auto found = db().store().main_get(kernel::Bytes(key));
    EXPECT_TRUE(found);
    return found && found->has_value();
  }

  VamanaGraphHeader header(IndexId index = IndexId{5}) {
    return ok(read_vamana_header(db(), index));
  }

  VamanaNode node(uint64_t id, uint64_t dimension, IndexId index = IndexId{5}) {
    return vamana_node(db(), index, dimension, id);
  }

  std::vector<uint64_t> node_ids(IndexId index = IndexId{5}) {
    return vamana_node_ids(db(), index);
  }

  void expect_graph(uint64_t dimension, IndexId index = IndexId{5}) {
    expect_vamana_graph(db(), index, dimension);
  }
};

}  // namespace zorvial::engine::testing
