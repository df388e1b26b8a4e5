#include "core/engine/src/index/vector/vamana_insert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/index/vector/vamana_working_set.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr uint64_t kCollectLimit = 200;
constexpr uint64_t kEntryRefreshFloor = 64;
constexpr uint64_t kEntrySamples = 64;

// The Euclidean distance between dequantized lanes and a node record.
double lane_distance(const DequantizedVector& from, const QuantizedVector& to) {
  return quantized_lane_scores(to.codes, from.lanes, to.scale);
}

struct Sample {
  uint64_t node = 0;
  std::vector<uint8_t> record;
};

// The largest node id of the index's node range (the header counts as 0).
Result<uint64_t> largest_node(Database& db, const Key& prefix) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  uint64_t largest = 0;
  std::optional<Error> failure;
  auto visit = [&](Bytes key, Bytes) {
    auto id = decode_vamana_node_key(key, Bytes(prefix));
    if (!id || (*id && (*id)->trailing)) {
      failure = id ? Error::corrupt("vamana node key") : std::move(id).error();
      return kernel::WalkStep::kStop;
    }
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
  Key start = vamana_node_key(index, target);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start)));
  while (true) {
    auto entry = ZV_TRY(cursor.next());
    if (!entry) return std::optional<Sample>();
    auto id = ZV_TRY(decode_vamana_node_key(Bytes(entry->key), Bytes(prefix)));
    if (!id) return std::optional<Sample>();
    if (id->trailing || id->node == 0) continue;
    return std::optional<Sample>(Sample{id->node, std::move(entry->value)});
  }
}

}  // namespace

std::vector<VamanaEdge> robust_prune(std::vector<VamanaCandidate> candidates, uint64_t dimension) {
  std::vector<VamanaEdge> kept;
  kept.reserve(kVamanaDegree);
  // Each record checked once; the remaining candidates are then scored against each kept one
  // side by side (quantized_batch_sums keeps every candidate's sum in lane order, so each
  // spread is quantized_lane_scores' bits).
  std::vector<const int8_t*> codes;
  std::vector<double> scales;
  codes.reserve(candidates.size());
  scales.reserve(candidates.size());
  for (const VamanaCandidate& candidate : candidates) {
    QuantizedVector checked = checked_vamana_node(Bytes(candidate.record), dimension);
    codes.push_back(checked.codes.data());
    scales.push_back(checked.scale);
  }
  std::vector<size_t> remaining(candidates.size());
  for (size_t at = 0; at < remaining.size(); ++at) remaining[at] = at;
  std::vector<const int8_t*> batch_codes;
  std::vector<double> batch_scales, sums, unused;
  DequantizedVector nearest_lanes;
  while (!remaining.empty()) {
    const VamanaCandidate& nearest = candidates[remaining.front()];
    kept.push_back(VamanaEdge{nearest.node, static_cast<float>(nearest.distance)});
    if (kept.size() == kVamanaDegree) break;
    nearest_lanes =
        dequantize(std::span(codes[remaining.front()], dimension), scales[remaining.front()]);
    batch_codes.clear();
    batch_scales.clear();
    for (size_t at = 1; at < remaining.size(); ++at) {
      batch_codes.push_back(codes[remaining[at]]);
      batch_scales.push_back(scales[remaining[at]]);
    }
    sums.resize(batch_codes.size());
    unused.resize(batch_codes.size());
    quantized_batch_sums(QuantizedSums::SquaredDifference, batch_codes, batch_scales,
                         nearest_lanes.lanes, sums, unused);
    size_t written = 0;
    for (size_t at = 1; at < remaining.size(); ++at) {
      const double spread = std::sqrt(sums[at - 1]);
      if (kVamanaAlpha * spread > candidates[remaining[at]].distance)
        remaining[written++] = remaining[at];
    }
    remaining.resize(written);
  }
  return kept;
}

Result<std::optional<uint64_t>> select_vamana_entry(Database& db, IndexId index,
                                                    uint64_t dimension) {
  Key prefix = vamana_node_key_prefix(index);
  uint64_t largest = ZV_TRY(largest_node(db, prefix));
  if (largest == 0) return std::optional<uint64_t>();
  std::vector<Sample> samples;
  for (uint64_t round = 0; round < kEntrySamples; ++round) {
    uint64_t target = 1 + (kernel::saturating_mul(round, largest - 1) >> 6);
    auto sample = ZV_TRY(node_at_or_after(db, index, prefix, target));
    if (!sample || (!samples.empty() && samples.back().node >= sample->node)) continue;
    ZV_TRY(decode_vamana_node(Bytes(sample->record), dimension));
    samples.push_back(std::move(*sample));
  }
  std::optional<uint64_t> best;
  double best_total = 0;
  for (const Sample& sample : samples) {
    QuantizedVector codes = checked_vamana_node(Bytes(sample.record), dimension);
    DequantizedVector lanes = dequantize(codes.codes, codes.scale);
    double total = 0.0;
    for (const Sample& other : samples) {
      if (other.node == sample.node) continue;
      total += lane_distance(lanes, checked_vamana_node(Bytes(other.record), dimension));
    }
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
  if (header.count == 0) {
    ZV_TRY(write_vamana_node(db, index, node, Bytes(record)));
    ZV_TRY(write_vamana_adjacency(db, index, node, {}, {}));
    return write_vamana_header(db, index, VamanaGraphHeader{node, 1, 1});
  }

  DequantizedVector lanes = dequantize(codes.codes, codes.scale);
  VamanaSearchQuery query;
  query.dimension = dimension;
  query.lanes = lanes.lanes;
  query.norm_sq = lanes.norm_sq;
  query.metric = VectorMetric::SquaredL2;
  query.entry = header.entry;
  query.search_list = kVamanaSearchList;
  query.exclude = node;
  query.collect_limit = kCollectLimit;
  NoWalkProgress progress;
  VamanaSearchResult found = ZV_TRY(vamana_search(db, index, query, progress));
  std::vector<VamanaEdge> neighbours = robust_prune(std::move(found.collected), dimension);

  VamanaWorkingSet working(db, index, dimension);
  working.hold(node, VamanaNode{record, neighbours, {}});
  working.mark_dirty(node);
  auto fetch = [&](uint64_t id) -> Result<void> {
    if (!ZV_TRY(working.fetch(id)))
      return std::unexpected(Error::corrupt("vamana graph neighbour record is missing"));
    return {};
  };
  for (const VamanaEdge& edge : neighbours) {
    ZV_TRY(fetch(edge.node));
    working.mark_dirty(edge.node);
    VamanaNode& neighbour = working.held(edge.node, "fetched above");
    neighbour.pending.push_back(VamanaEdge{node, edge.distance});
    if (neighbour.edge_count() <= kVamanaMaxEdges) continue;

    std::vector<VamanaEdge> all = neighbour.pruned;
    all.insert(all.end(), neighbour.pending.begin(), neighbour.pending.end());
    std::vector<VamanaCandidate> candidates;
    candidates.reserve(all.size());
    for (const VamanaEdge& listed : all) {
      ZV_TRY(fetch(listed.node));
      candidates.push_back(VamanaCandidate{working.held(listed.node, "fetched above").record,
                                           listed.node, static_cast<double>(listed.distance)});
    }
    std::ranges::stable_sort(candidates, vamana_candidate_before);
    std::vector<VamanaEdge> kept = robust_prune(std::move(candidates), dimension);
    for (const VamanaEdge& listed : all) {
      bool still =
          std::ranges::any_of(kept, [&](const VamanaEdge& e) { return e.node == listed.node; });
      if (still) continue;
      working.mark_dirty(listed.node);
      if (working.holds(listed.node)) working.held(listed.node, "fetched above").forget(edge.node);
    }
    working.mark_dirty(edge.node);
    VamanaNode& pruned = working.held(edge.node, "held above");
    pruned.pruned = std::move(kept);
    pruned.pending.clear();
  }

  uint64_t count = header.count + 1;
  if (count >= kEntryRefreshFloor && count >= kernel::saturating_mul(header.watermark, 2)) {
    auto entry = ZV_TRY(select_vamana_entry(db, index, dimension));
    if (entry) header.entry = *entry, header.watermark = count;
  }
  ZV_TRY(write_vamana_node(db, index, node, Bytes(working.held(node, "held above").record)));
  ZV_TRY(working.flush());
  return write_vamana_header(db, index, VamanaGraphHeader{header.entry, count, header.watermark});
}

}  // namespace zorvial::engine
