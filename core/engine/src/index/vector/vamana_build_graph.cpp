/*
 * Stands in for the store for one index's node and adjacency records while a build runs. The
 * constructor binds the object to its thread, and holding and of find it there by handle and by
 * key or index. get and put route each key through place, which picks the map and the node id, and
 * put keeps the byte count current. take_records ends the build's use by moving everything out in
 * order.
 */
#include "core/engine/src/index/vector/vamana_build_graph.h"

#include <algorithm>

#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

thread_local VamanaBuildGraph* bound_build_graph = nullptr;

bool starts_with(Bytes key, const Key& prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

}  // namespace

VamanaBuildGraph::VamanaBuildGraph(const Database& db, IndexId index)
    : db_(&db),
      index_(index),
      node_prefix_(vamana_node_key_prefix(index)),
      adjacency_prefix_(vamana_adjacency_key_prefix(index)) {
  // Checked before binding, because a second graph would overwrite the pointer and its destructor
  // would unbind the first.
  ZV_ASSERT(bound_build_graph == nullptr, "one vamana build graph per thread");
  bound_build_graph = this;
}

VamanaBuildGraph::~VamanaBuildGraph() { bound_build_graph = nullptr; }

VamanaBuildGraph* VamanaBuildGraph::holding(const Database& db, Bytes key) {
  VamanaBuildGraph* graph = bound_build_graph;
  if (graph == nullptr || graph->db_ != &db || !graph->place(key)) return nullptr;
  return graph;
}

VamanaBuildGraph* VamanaBuildGraph::of(const Database& db, IndexId index) {
  VamanaBuildGraph* graph = bound_build_graph;
  if (graph == nullptr || graph->db_ != &db || graph->index_ != index) return nullptr;
  return graph;
}

std::optional<std::pair<bool, uint64_t>> VamanaBuildGraph::place(Bytes key) const {
  const bool node = starts_with(key, node_prefix_);
  if (!node && !starts_with(key, adjacency_prefix_)) return std::nullopt;
  size_t position = node ? node_prefix_.size() : adjacency_prefix_.size();
  auto id = decode_ord_u64(key, position);
  // The id must end the key exactly; a key with bytes after it belongs to neither map, and holding
  // then answers null.
  if (!id || position != key.size()) return std::nullopt;
  return std::pair{node, *id};
}

std::optional<std::vector<uint8_t>> VamanaBuildGraph::get(Bytes key) const {
  const auto at = place(key);
  ZV_ASSERT(at.has_value(), "a key outside the build graph");
  if (at->first) {
    auto found = nodes_.find(at->second);
    if (found == nodes_.end()) return std::nullopt;
    return found->second;
  }
  auto found = adjacency_.find(at->second);
  if (found == adjacency_.end()) return std::nullopt;
  return found->second;
}

void VamanaBuildGraph::put(Bytes key, Bytes value) {
  const auto at = place(key);
  ZV_ASSERT(at.has_value(), "a key outside the build graph");
  std::vector<uint8_t>& held = at->first ? nodes_[at->second] : adjacency_[at->second];
  const bool fresh = held.empty();
  // Charged before the assign, while held still has its old size. A new 100-byte record adds 164;
  // replacing it with 120 bytes adds 20.
  charge(held.size(), value.size(), fresh);
  held.assign(value.begin(), value.end());
}

void VamanaBuildGraph::charge(size_t old_size, size_t new_size, bool fresh) {
  held_bytes_ = held_bytes_ - old_size + new_size + (fresh ? kRecordCharge : 0);
}

uint64_t VamanaBuildGraph::largest_node() const {
  return nodes_.empty() ? 0 : nodes_.rbegin()->first;
}

std::optional<std::pair<uint64_t, std::vector<uint8_t>>> VamanaBuildGraph::node_at_or_after(
    uint64_t node) const {
  // Starting at 1 or later skips the header. With nodes 0, 3 and 7 held, asking for 0 gives 3, 4
  // gives 7, and 8 gives none.
  auto found = nodes_.lower_bound(std::max<uint64_t>(node, 1));
  if (found == nodes_.end()) return std::nullopt;
  return std::pair{found->first, found->second};
}

std::vector<VamanaBuildGraph::Record> VamanaBuildGraph::take_records() {
  std::vector<Record> out;
  out.reserve(nodes_.size() + adjacency_.size());
  for (auto& [node, value] : nodes_)
    out.push_back(Record{vamana_node_key(index_, node), std::move(value)});
  // nodes_ iterates in ascending order already, but the hash map has no order, so its ids are
  // sorted before the keys are built.
  std::vector<uint64_t> ids;
  ids.reserve(adjacency_.size());
  for (const auto& entry : adjacency_) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  for (uint64_t node : ids)
    out.push_back(Record{vamana_adjacency_key(index_, node), std::move(adjacency_[node])});
  // The moves leave the map entries in place with their values taken, so both maps are cleared and
  // the charge is reset with them.
  nodes_.clear();
  adjacency_.clear();
  held_bytes_ = 0;
  return out;
}

}  // namespace zorvial::engine
