#include "core/engine/src/index/vector/vamana_rerank.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_sidecar_cache.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// How many results ahead of its proof a held value starts loading.
constexpr size_t kValuesAhead = 4;

}  // namespace

Result<uint64_t> resolve_vamana_node_locator(Database& db, const IndexDescriptor& d, Bytes record) {
  IndexDescriptor quantized = d;
  quantized.family = IndexFamily::QuantizedVector;
  auto ordinal = resolve_exact_locator(db, quantized, record.subspan(0, 4), record.subspan(4, 2));
  if (!ordinal && ordinal.error().message() == "quantized vector locator field/layout mismatch")
    return corrupt("vamana node locator field/layout mismatch");
  return ordinal;
}

Result<std::vector<VectorCandidate>> rerank_vamana_results(
    Database& db, const IndexDescriptor& d, const VamanaResults& results,
    std::span<const float> query, double query_norm_sq, VectorMetric metric, uint64_t k,
    const std::optional<VectorCandidate>& bound, WalkProgress& progress) {
  // The results in ascending node id order (ties in their given order), by their places:
  // sorted as (node, place) pairs, which order as the stable sort by node does.
  std::vector<std::pair<uint64_t, size_t>> order(results.size());
  for (size_t at = 0; at < results.size(); ++at) order[at] = {results.entries[at].node, at};
  std::ranges::sort(order);
  const auto node_of = [&](size_t step) { return order[step].first; };
  const auto record_of = [&](size_t step) { return results.record(order[step].second); };
  if (db.poisoned()) return std::unexpected(Error::failed());
  const std::vector<double> lanes = widen_lanes(query);
  TopK best;
  VamanaSidecarCache& sidecars = VamanaSidecarCache::of(db);
  // The records of one layout share their locator, and within one rerank a locator resolves to
  // the same ordinal every time: the last one resolved is kept.
  std::optional<LocatorOrdinal> resolved;
  std::vector<uint8_t> expected;
  // A sidecar that quantize_sidecar accepted has 4 x dimension bytes, all finite, so with a
  // query of `dimension` lanes its exact distance cannot fail: the distances are then taken
  // side by side after every check, poll and read, in their order, is done. A proven sidecar
  // is scored where it lies: in the cache, which keeps it in place because the values read from
  // the tree (held in `reads` meanwhile) are kept only after the scoring.
  struct Read {
    uint64_t node = 0;
    uint64_t ordinal = 0;
    std::vector<uint8_t> value;
  };
  std::vector<Read> reads;
  std::vector<Bytes> proven;
  std::vector<uint64_t> proven_nodes;
  // Where each result's value lies in the cache, looked up for all results whose records name
  // a locator as soon as it is resolved: the lookups do not wait on one another, so their misses
  // overlap, and each value then starts loading a few results before its proof reads it. A
  // result not found so is looked up in its turn.
  std::vector<const uint8_t*> peeked(results.size(), nullptr);
  size_t prefetched = 0;  // the first result whose value has not been prefetched
  for (size_t at = 0; at < results.size(); ++at) {
    const uint64_t node = node_of(at);
    if (!progress.poll()) return std::unexpected(Error::cancelled());
    const uint64_t dimension = ZV_TRY(vamana_dimension(d));
    const Bytes record = record_of(at);
    if (record.size() < kQuantizedHeaderSize)
      kernel::panic("vamana search results hold checked node records");
    const Bytes layout_bytes = record.subspan(0, 4), field_bytes = record.subspan(4, 2);
    if (!resolved || !resolved->names(layout_bytes, field_bytes)) {
      resolved = LocatorOrdinal(layout_bytes, field_bytes,
                                ZV_TRY(resolve_vamana_node_locator(db, d, record)));
      for (size_t later = at; later < results.size(); ++later) {
        const Bytes other = record_of(later);
        const bool same = resolved->names(other.subspan(0, 4), other.subspan(4, 2));
        peeked[later] =
            same ? sidecars.peek(d.collection, node_of(later), resolved->ordinal) : nullptr;
      }
      prefetched = at;
    }
    for (; prefetched < std::min(results.size(), at + 1 + kValuesAhead); ++prefetched)
      if (peeked[prefetched]) VamanaSidecarCache::prefetch_value(peeked[prefetched], 4 * dimension);
    // A held sidecar answers what the tree would, after the read's own handle checks.
    const std::optional<Bytes> held = sidecars.find(d.collection, node, resolved->ordinal);
    Bytes stored;
    if (held) {
      if (db.poisoned()) return std::unexpected(Error::failed());
      if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
      stored = *held;
    } else {
      const std::vector<uint8_t> key =
          vector_sidecar_key(EntityId{d.collection, node}, resolved->ordinal);
      auto sidecar = ZV_TRY(tx_get(db, Bytes(key)));
      if (!sidecar) return std::unexpected(Error::from_kernel(std::move(sidecar).error()));
      if (!*sidecar) return corrupt("vamana node locator points to missing sidecar");
      reads.push_back(Read{node, resolved->ordinal, std::move(**sidecar)});
      stored = Bytes(reads.back().value);
    }
    ZV_TRY(
        quantize_sidecar_into(record.subspan(0, kVectorFieldRefSize), stored, dimension, expected));
    if (!std::ranges::equal(expected, record))
      return corrupt("vamana node head differs from authoritative sidecar");
    if (!progress.poll()) return std::unexpected(Error::cancelled());
    if (lanes.size() == dimension) {
      proven.push_back(stored);
      proven_nodes.push_back(node);
    } else {
      const double distance = ZV_TRY(exact_distance(stored, lanes, metric, query_norm_sq));
      const VectorCandidate candidate{EntityId{d.collection, node}, distance};
      if (!bound || lies_strictly_after(candidate, *bound)) best.push(k, candidate);
    }
  }
  if (!proven_nodes.empty()) {
    std::vector<double> distances(proven_nodes.size());
    if (auto scored = exact_distances(proven, lanes, metric, query_norm_sq, distances); !scored)
      kernel::panic("proven sidecars score without error");
    for (size_t at = 0; at < proven_nodes.size(); ++at) {
      const VectorCandidate candidate{EntityId{d.collection, proven_nodes[at]}, distances[at]};
      if (bound && !lies_strictly_after(candidate, *bound)) continue;
      best.push(k, candidate);
    }
  }
  for (const Read& read : reads)
    sidecars.keep(d.collection, read.node, read.ordinal, Bytes(read.value));
  return best.take_sorted();
}

}  // namespace zorvial::engine
