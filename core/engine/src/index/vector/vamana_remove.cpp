/*
 * Works in three stages: load, edit in memory, write. The removed node's former neighbours are
 * gathered in a working set, where their edges to it are dropped and repair() then adds
 * replacement edges between them. The new header values are worked out next, and only after that
 * do the deletes, the flush of the working set and the header write follow, in that order.
 */
#include "core/engine/src/index/vector/vamana_remove.h"

#include <optional>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/vamana_link_distance.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_working_set.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Deletes one of node `node`'s records; the node cache forgets the node.
Result<void> remove_key(Database& db, IndexId index, uint64_t node, const Key& key) {
  VamanaNodeCache& cache = VamanaNodeCache::of(db);
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_delete(*store, Bytes(key)));
  // Reached only once the delete has succeeded, so a failed one leaves the cache as it was.
  cache.removed(db, index, node);
  return {};
}

// Links each live former neighbour to its nearest other one while both have room; later
// neighbours see the edges earlier ones made.
void repair(VamanaWorkingSet& working, const std::vector<uint64_t>& live, uint64_t dimension) {
  // Parallel to `live`: units[i] belongs to live[i]. Repair changes edges but not records, so each
  // vector is decoded once rather than once per pair.
  std::vector<std::vector<double>> units;
  units.reserve(live.size());
  for (uint64_t a : live)
    units.push_back(vamana_unit_lanes(working.held(a, "held").record.data(), size_t(dimension)));
  for (size_t at = 0; at < live.size(); ++at) {
    const uint64_t a = live[at];
    VamanaNode& from = working.held(a, "held");
    std::optional<uint64_t> best;
    double best_distance = 0;
    for (size_t other = 0; other < live.size(); ++other) {
      const uint64_t b = live[other];
      // Looking at one direction is enough because edges are symmetric. Skipping linked pairs
      // keeps an id from occurring twice in a node's lists.
      if (b == a || from.links_to(b)) continue;
      VamanaNode& to = working.held(b, "held");
      // An edge takes a place at both ends, so one full node (96 edges) rules the pair out.
      if (from.edge_count() >= kVamanaMaxEdges || to.edge_count() >= kVamanaMaxEdges) continue;
      const double distance = vamana_link_distance(units[at], units[other]);
      if (!best || distance < best_distance) best = b, best_distance = distance;
    }
    if (!best) continue;
    // Narrowed once, so both directions store the same bits.
    float stored = static_cast<float>(best_distance);
    working.mark_dirty(a);
    from.pending.push_back(VamanaEdge{*best, stored});
    working.mark_dirty(*best);
    working.held(*best, "held").pending.push_back(VamanaEdge{a, stored});
  }
}

}  // namespace

Result<uint64_t> find_other_vamana_node(Database& db, IndexId index, uint64_t node) {
  Key prefix = vamana_node_key_prefix(index);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  while (true) {
    auto key = ZV_TRY(cursor.peek());
    if (!key) return uint64_t{0};
    auto id = ZV_TRY(decode_vamana_node_key(key->key, Bytes(prefix)));
    if (!id) return uint64_t{0};
    if (id->trailing) return std::unexpected(Error::corrupt("vamana node key"));
    // Keys ascend by node id, so the first match is the smallest: with ids 3, 7 and 9 and `node`
    // 3, the answer is 7.
    if (id->node != 0 && id->node != node) return id->node;
    cursor.step();
  }
}

Result<void> vamana_remove(Database& db, const IndexDescriptor& descriptor, uint64_t node) {
  uint64_t dimension = ZV_TRY(vamana_dimension(descriptor));
  IndexId index = descriptor.id;
  auto removed = ZV_TRY(load_vamana_node(db, index, dimension, node));
  if (!removed) return {};
  VamanaGraphHeader header = ZV_TRY(read_vamana_header(db, index));

  VamanaWorkingSet working(db, index, dimension);
  std::vector<uint64_t> live;
  live.reserve(removed->edge_count());
  for (const auto* list : {&removed->pruned, &removed->pending}) {
    for (const VamanaEdge& edge : *list) {
      if (!ZV_TRY(working.fetch(edge.node))) continue;
      working.mark_dirty(edge.node);
      working.held(edge.node, "fetched above").forget(node);
      live.push_back(edge.node);
    }
  }
  repair(working, live, dimension);

  uint64_t count = header.count == 0 ? 0 : header.count - 1;
  // The last node is leaving: entry must be 0 when count is 0.
  if (header.count < 2) {
    header.entry = 0, header.watermark = 0;
  } else if (header.entry == node) {
    // The node's own record is still in the tree here, which is why the walk has to skip it.
    header.entry = live.empty() ? ZV_TRY(find_other_vamana_node(db, index, node)) : live.front();
    header.watermark = count;
  } else {
    // For example, count 5 and watermark 5 become 4 and 4, while a watermark of 2 stays.
    header.watermark = std::min(header.watermark, count);
  }
  ZV_TRY(remove_key(db, index, node, vamana_node_key(index, node)));
  ZV_TRY(remove_key(db, index, node, vamana_adjacency_key(index, node)));
  ZV_TRY(working.flush());
  return write_vamana_header(db, index, VamanaGraphHeader{header.entry, count, header.watermark});
}

}  // namespace zorvial::engine
