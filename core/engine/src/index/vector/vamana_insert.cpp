/*
 * Links a new node into a stored nearest-neighbour graph and picks the graph's entry point by
 * sampling. An insert searches from the current entry, prunes what it met to a neighbour list,
 * edits both ends of the links in a VamanaWorkingSet, and then writes the node record, the flushed
 * set and the header, in that order. The helpers that look up node ids answer from a
 * VamanaBuildGraph when the database has one for the index, and from a transaction cursor
 * otherwise.
 */
#include "core/engine/src/index/vector/vamana_insert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/index/vector/vamana_build_graph.h"
#include "core/engine/src/index/vector/vamana_link_distance.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/index/vector/vamana_prune.h"
#include "core/engine/src/index/vector/vamana_working_set.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr uint64_t kCollectLimit = 200;
constexpr uint64_t kEntryRefreshFloor = 64;
// The shift by 6 in select_vamana_entry divides by this 64, so the two must change together.
constexpr uint64_t kEntrySamples = 64;

struct Sample {
  uint64_t node = 0;
  std::vector<uint8_t> record;
};

// The largest node id of the index's node range (the header counts as 0).
Result<uint64_t> largest_node(Database& db, IndexId index, const Key& prefix) {
  if (const VamanaBuildGraph* graph = VamanaBuildGraph::of(db, index)) {
    // This path opens no cursor, so a poisoned handle has to be turned away here.
    if (db.poisoned()) return std::unexpected(Error::failed());
    return graph->largest_node();
  }
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  uint64_t largest = 0;
  // The visitor can return nothing but a walk step, so a bad key is parked here and reported once
  // the walk has ended.
  std::optional<Error> failure;
  auto visit = [&](Bytes key, Bytes) {
    auto id = decode_vamana_node_key(key, Bytes(prefix));
    if (!id || (*id && (*id)->trailing)) {
      failure = id ? Error::corrupt("vamana node key") : std::move(id).error();
      return kernel::WalkStep::kStop;
    }
    // An empty id marks a key outside the prefix, which ends the node range.
    if (!*id) return kernel::WalkStep::kStop;
    largest = std::max(largest, (*id)->node);
    return kernel::WalkStep::kContinue;
  };
  ZV_TRY(cursor.walk(visit));
  if (failure) return std::unexpected(std::move(*failure));
  return largest;
}

// The first node at or after `target`, or none when the range ends first.
Result<std::optional<Sample>> node_at_or_after(Database& db, IndexId index, const Key& prefix,
                                               uint64_t target) {
  if (const VamanaBuildGraph* graph = VamanaBuildGraph::of(db, index)) {
    if (db.poisoned()) return std::unexpected(Error::failed());
    auto found = graph->node_at_or_after(target);
    if (!found) return std::optional<Sample>();
    return std::optional<Sample>(Sample{found->first, std::move(found->second)});
  }
  Key start = vamana_node_key(index, target);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start)));
  while (true) {
    auto entry = ZV_TRY(cursor.next());
    if (!entry) return std::optional<Sample>();
    auto id = ZV_TRY(decode_vamana_node_key(Bytes(entry->key), Bytes(prefix)));
    if (!id) return std::optional<Sample>();
    // The range starts with the header under id 0, and keys with trailing bytes are no node
    // records; both are passed over, whereas largest_node reports trailing bytes as corrupt.
    if (id->trailing || id->node == 0) continue;
    return std::optional<Sample>(Sample{id->node, std::move(entry->value)});
  }
}

// Deletes the records a graph without nodes still holds besides its header: those an index
// build stopped while writing its graph left (index_build_vamana_road.h). A graph that held
// nodes and lost them all holds none.
Result<void> delete_uncounted_records(Database& db, IndexId index) {
  if (VamanaBuildGraph::of(db, index)) return {};
  const Key header = vamana_node_key(index, 0);
  for (const Key& prefix : {vamana_node_key_prefix(index), vamana_adjacency_key_prefix(index)}) {
    // Keys are copied out and the cursor closed before the first delete, so the walk never runs
    // over records that are being removed.
    std::vector<Key> keys;
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
    auto visit = [&](Bytes key, Bytes) {
      if (!key_has_prefix(key, Bytes(prefix))) return kernel::WalkStep::kStop;
      if (!std::ranges::equal(key, header)) keys.emplace_back(key.begin(), key.end());
      return kernel::WalkStep::kContinue;
    };
    ZV_TRY(cursor.walk(visit));
    cursor.close();
    if (keys.empty()) continue;
    VamanaNodeCache::of(db).clear();
    for (const Key& key : keys) {
      PageWalStore* store = ZV_TRY(require_writer(db));
      ZV_TRY(writer_delete(*store, Bytes(key)));
    }
  }
  return {};
}

}  // namespace

std::vector<VamanaEdge> robust_prune(std::vector<VamanaCandidate> candidates, uint64_t dimension) {
  // The views point into the records of `candidates`, which the by-value parameter keeps alive
  // until the prune returns.
  std::vector<PruneCandidate> views;
  views.reserve(candidates.size());
  for (const VamanaCandidate& candidate : candidates) {
    ZV_ASSERT(candidate.record.size() == dimension + 14, "a pruned record of another length");
    views.push_back(PruneCandidate{candidate.record.data(), candidate.node, candidate.distance});
  }
  return prune_candidates(views, dimension);
}

// Spreads up to 64 targets over the id range, takes the first node at or after each, and returns
// the sample whose distances to the others add up to the least. The work is quadratic in the
// samples, at most 64 * 63 distances, whatever the graph's size.
Result<std::optional<uint64_t>> select_vamana_entry(Database& db, IndexId index,
                                                    uint64_t dimension) {
  Key prefix = vamana_node_key_prefix(index);
  uint64_t largest = ZV_TRY(largest_node(db, index, prefix));
  if (largest == 0) return std::optional<uint64_t>();
  std::vector<Sample> samples;
  for (uint64_t round = 0; round < kEntrySamples; ++round) {
    // With a largest id of 129, rounds 0, 1 and 63 aim at 1, 3 and 127. Saturation keeps a huge
    // product from wrapping, so targets never decrease from round to round.
    uint64_t target = 1 + (kernel::saturating_mul(round, largest - 1) >> 6);
    auto sample = ZV_TRY(node_at_or_after(db, index, prefix, target));
    // Gaps or a small range make several targets land on one node. Samples arrive in ascending id
    // order, so comparing with the last one is enough to drop repeats.
    if (!sample || (!samples.empty() && samples.back().node >= sample->node)) continue;
    // Only the check matters here: vamana_unit_lanes later reads the raw record bytes without
    // testing their length.
    ZV_TRY(decode_vamana_node(Bytes(sample->record), dimension));
    samples.push_back(std::move(*sample));
  }
  std::optional<uint64_t> best;
  double best_total = 0;
  std::vector<std::vector<double>> units;
  units.reserve(samples.size());
  for (const Sample& sample : samples)
    units.push_back(vamana_unit_lanes(sample.record.data(), size_t(dimension)));
  for (size_t at = 0; at < samples.size(); ++at) {
    const Sample& sample = samples[at];
    double total = 0.0;
    for (size_t other = 0; other < samples.size(); ++other) {
      if (other == at) continue;
      total += vamana_link_distance(units[at], units[other]);
    }
    // Strictly smaller, so that on equal totals the earlier sample, which has the smaller id,
    // stays.
    if (!best || total < best_total) best = sample.node, best_total = total;
  }
  return best;
}

Result<void> vamana_insert(Database& db, const IndexDescriptor& descriptor, uint64_t node,
                           std::vector<uint8_t> record) {
  uint64_t dimension = ZV_TRY(vamana_dimension(descriptor));
  if (record.size() != dimension + 14)
    return std::unexpected(Error::corrupt("vamana node head length"));
  QuantizedVector codes = ZV_TRY(decode_vamana_node(Bytes(record), dimension));
  IndexId index = descriptor.id;
  VamanaGraphHeader header = ZV_TRY(read_vamana_header(db, index));
  // A first node has nothing to link to: it gets empty edge lists and becomes the entry, with
  // count and watermark both 1.
  if (header.count == 0) {
    ZV_TRY(delete_uncounted_records(db, index));
    ZV_TRY(write_vamana_node(db, index, node, Bytes(record)));
    ZV_TRY(write_vamana_adjacency(db, index, node, {}, {}));
    return write_vamana_header(db, index, VamanaGraphHeader{node, 1, 1});
  }

  DequantizedVector lanes = dequantize(codes.codes, codes.scale);
  VamanaSearchQuery query;
  query.dimension = dimension;
  query.lanes = lanes.lanes;
  query.norm_sq = lanes.norm_sq;
  query.metric = VectorMetric::Cosine;  // with a collect limit: the link distance
  query.entry = header.entry;
  query.search_list = kVamanaSearchList;
  query.exclude = node;
  query.collect_limit = kCollectLimit;
  NoWalkProgress progress;
  VamanaCollection found = ZV_TRY(vamana_collect(db, index, query, progress));
  // These views point into `found`, which must outlive the prune.
  std::vector<PruneCandidate> collected;
  collected.reserve(found.entries.size());
  for (const VamanaCollection::Entry& entry : found.entries)
    collected.push_back(PruneCandidate{found.record(entry), entry.node, entry.distance});
  std::vector<VamanaEdge> neighbours = prune_candidates(collected, dimension);

  VamanaWorkingSet working(db, index, dimension);
  // The working set gets its own copy of the neighbour list. A re-prune below may remove edges
  // from that copy while the loop still walks `neighbours`.
  working.hold(node, VamanaNode{record, neighbours, {}});
  working.mark_dirty(node);
  auto fetch = [&](uint64_t id) -> Result<void> {
    if (!ZV_TRY(working.fetch(id)))
      return std::unexpected(Error::corrupt("vamana graph neighbour record is missing"));
    return {};
  };
  std::vector<VamanaEdge> all;
  std::vector<PruneCandidate> candidates;
  for (const VamanaEdge& edge : neighbours) {
    ZV_TRY(fetch(edge.node));
    working.mark_dirty(edge.node);
    VamanaNode& neighbour = working.held(edge.node, "fetched above");
    neighbour.pending.push_back(VamanaEdge{node, edge.distance});
    // A neighbour with 96 edges reaches 97 through the back-edge and is pruned to at most 48;
    // below that the back-edge simply stays pending.
    if (neighbour.edge_count() <= kVamanaMaxEdges) continue;

    // A copy of both lists, the new back-edge included, because the dropped edges are worked out
    // from it after the prune.
    all.assign(neighbour.pruned.begin(), neighbour.pruned.end());
    all.insert(all.end(), neighbour.pending.begin(), neighbour.pending.end());
    // Views of the held records: the working set keeps every node where it is until it ends.
    candidates.clear();
    for (const VamanaEdge& listed : all) {
      ZV_TRY(fetch(listed.node));
      candidates.push_back(PruneCandidate{working.held(listed.node, "fetched above").record.data(),
                                          listed.node, static_cast<double>(listed.distance)});
    }
    // Candidates that compare equal share node and distance bits, hence their record: an
    // in-place sort gives the stable sort's answer without its buffer.
    std::ranges::sort(candidates, prune_candidate_before);
    std::vector<VamanaEdge> kept = prune_candidates(candidates, dimension);
    for (const VamanaEdge& listed : all) {
      bool still =
          std::ranges::any_of(kept, [&](const VamanaEdge& e) { return e.node == listed.node; });
      if (still) continue;
      working.mark_dirty(listed.node);
      // The dropped node may be the new node itself, which then loses its edge to this neighbour
      // as well.
      if (working.holds(listed.node)) working.held(listed.node, "fetched above").forget(edge.node);
    }
    working.mark_dirty(edge.node);
    VamanaNode& pruned = working.held(edge.node, "held above");
    pruned.pruned = std::move(kept);
    // Pending edges took part in the prune, so those that survived are already in the kept list;
    // leaving them here would list them twice.
    pruned.pending.clear();
  }

  uint64_t count = header.count + 1;
  // From a watermark of 1 the first refresh comes at count 64 and sets the watermark to 64, so the
  // next comes at 128. This spreads the cost of sampling over ever more inserts.
  if (count >= kEntryRefreshFloor && count >= kernel::saturating_mul(header.watermark, 2)) {
    auto entry = ZV_TRY(select_vamana_entry(db, index, dimension));
    if (entry) header.entry = *entry, header.watermark = count;
  }
  ZV_TRY(write_vamana_node(db, index, node, Bytes(working.held(node, "held above").record)));
  ZV_TRY(working.flush());
  return write_vamana_header(db, index, VamanaGraphHeader{header.entry, count, header.watermark});
}

}  // namespace zorvial::engine
