/*
 * Recomputes the distances of shortlisted rows from their stored vectors and keeps the k nearest.
 * For each entry the rerank resolves the locator to an ordinal, fetches the sidecar, quantizes it
 * again and compares the result with the entry; only after a match is the exact distance computed
 * and offered to the top k. The first error returns at once, so no partial answer leaves. The
 * approximate distance an entry carries is not read here.
 */
#include "core/engine/src/index/vector/quantized_rerank.h"

#include <algorithm>
#include <tuple>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Ascending row order, so that the sidecar reads walk the keys forward.
bool entity_order(const ShortlistEntry& a, const ShortlistEntry& b) {
  return std::tie(a.sequence, a.layout_id, a.field_ordinal, a.collection) <
         std::tie(b.sequence, b.layout_id, b.field_ordinal, b.collection);
}

}  // namespace

Result<uint64_t> resolve_exact_locator(Database& db, const IndexDescriptor& d, Bytes layout_bytes,
                                       Bytes field_bytes) {
  ZV_TRY(check_quantized_vector_descriptor(d));
  // Only the data pointers are passed on, so the spans must hold at least 4 and 2 bytes. Bytes 00
  // 00 00 07 and 00 02 name field 2 of layout 7.
  const uint32_t layout_id = kernel::load_be<uint32_t>(layout_bytes.data());
  if (layout_id == 0) return corrupt("exact vector locator layout");
  LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  const uint64_t ordinal = kernel::load_be<uint16_t>(field_bytes.data());
  // The range test has to precede the indexing below: with three fields, ordinal 3 is refused
  // here.
  if (layout->layout_id != layout_id || ordinal >= layout->fields.size())
    return corrupt("quantized vector locator field/layout mismatch");
  const LayoutField& field = layout->fields[ordinal];
  if (field.kind.code != Kind::Vector || field.name != d.field ||
      field.kind.dimension != d.kind.dimension)
    return corrupt("quantized vector locator field/layout mismatch");
  return ordinal;
}

Result<std::vector<VectorCandidate>> rerank_quantized_shortlist(
    Database& db, const IndexDescriptor& d, std::vector<ShortlistEntry> shortlist,
    std::span<const float> query, VectorMetric metric, uint64_t k,
    const std::optional<VectorCandidate>& bound, WalkProgress& progress, double query_norm_sq) {
  std::sort(shortlist.begin(), shortlist.end(), entity_order);
  ZV_TRY(check_quantized_vector_descriptor(d));
  if (db.poisoned()) return std::unexpected(Error::failed());
  const std::vector<double> lanes = widen_lanes(query);
  TopK best;
  // The entries of one layout share their locator, and within one rerank a locator resolves to
  // the same ordinal every time: the last one resolved is kept.
  std::optional<LocatorOrdinal> resolved;
  std::vector<uint8_t> expected;
  for (ShortlistEntry& entry : shortlist) {
    if (!progress.poll()) return std::unexpected(Error::cancelled());
    if (!resolved || !resolved->names(entry.layout_id, entry.field_ordinal))
      resolved = LocatorOrdinal(
          entry.layout_id, entry.field_ordinal,
          ZV_TRY(resolve_exact_locator(db, d, entry.layout_id, entry.field_ordinal)));
    const Key key =
        vector_sidecar_key(EntityId{entry.collection, entry.sequence}, resolved->ordinal);
    auto sidecar = ZV_TRY(tx_get(db, Bytes(key)));
    if (!sidecar) return std::unexpected(Error::from_kernel(std::move(sidecar).error()));
    if (!*sidecar) return corrupt("quantized vector locator points to missing sidecar");
    const Bytes stored(**sidecar);
    // The entry's own first six bytes, its locator, go into the expected value, so a mismatch
    // below comes from what follows them.
    ZV_TRY(quantize_sidecar_into(Bytes(entry.value).subspan(0, 6), stored, d.kind.dimension,
                                 expected));
    if (expected != entry.value)
      return corrupt("quantized vector entry differs from authoritative sidecar");
    // Swapping with an empty vector releases the entry's buffer now, where clear() would keep its
    // capacity.
    std::vector<uint8_t>().swap(entry.value);
    if (query.size() != d.kind.dimension) return corrupt("exact vector sidecar length");
    if (!progress.poll()) return std::unexpected(Error::cancelled());
    const double distance = ZV_TRY(exact_distance(stored, lanes, metric, query_norm_sq));
    const VectorCandidate candidate{EntityId{entry.collection, entry.sequence}, distance};
    // A row at or before the bound has still been verified above, so damage in it ends the rerank
    // too.
    if (bound && !lies_strictly_after(candidate, *bound)) continue;
    best.push(k, candidate);
  }
  return best.take_sorted();
}

Result<double> rerank_sidecar_distance(Bytes stored, uint64_t dimension,
                                       std::span<const float> query, VectorMetric metric,
                                       double query_norm_sq, const Interrupt* interrupt) {
  // Sequence 0 and the default collection merely fill the candidate's identity, which is dropped
  // on return.
  VectorCandidate scored = ZV_TRY(sidecar_distance(0, CollectionId{}, stored, dimension, query,
                                                   metric, query_norm_sq, interrupt));
  return scored.distance;
}

}  // namespace zorvial::engine
