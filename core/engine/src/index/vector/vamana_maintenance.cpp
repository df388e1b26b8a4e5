/*
 * Derives a row's Vamana node record through the quantized index's code and brings the stored
 * graph node in step with it. Both derivations check the Vamana descriptor first, then pass on a
 * copy relabelled as a quantized index, so the caller's descriptor stays as it is. The record they
 * give, or its absence, is what keep_vamana_node takes as the node's wanted state.
 */
#include "core/engine/src/index/vector/vamana_maintenance.h"

#include "core/engine/src/index/vector/quantized_maintenance.h"
#include "core/engine/src/index/vector/vamana_insert.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_remove.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The descriptor under which the quantized derivation serves a Vamana index: it reads only the
// collection, the field and its kind, which the Vamana check has just accepted.
Result<IndexDescriptor> as_quantized(const IndexDescriptor& d) {
  // Called for its error alone: a descriptor that fails the check never reaches the quantized
  // code.
  ZV_TRY(vamana_dimension(d));
  IndexDescriptor quantized = d;
  quantized.family = IndexFamily::QuantizedVector;
  return quantized;
}

}  // namespace

Result<std::optional<std::vector<uint8_t>>> vamana_node_value_for_row(Database& db,
                                                                      const IndexDescriptor& d,
                                                                      uint64_t sequence,
                                                                      CollectionId collection,
                                                                      Bytes record) {
  IndexDescriptor quantized = ZV_TRY(as_quantized(d));
  return quantized_entry_for_row(db, quantized, sequence, collection, record);
}

Result<std::optional<std::vector<uint8_t>>> current_vamana_node(
    const IndexDescriptor& d, const Layout& layout, std::span<const VectorSidecarEntry> sidecars) {
  IndexDescriptor quantized = ZV_TRY(as_quantized(d));
  return current_quantized_entry(quantized, layout, sidecars);
}

Result<void> keep_vamana_node(Database& db, const IndexDescriptor& d, uint64_t sequence,
                              std::optional<std::vector<uint8_t>> record) {
  uint64_t dimension = ZV_TRY(vamana_dimension(d));
  auto current = ZV_TRY(load_vamana_node(db, d.id, dimension, sequence));
  if (current && record && current->record == *record) return {};
  // The old node goes before the new one enters, as both live under one sequence. With neither a
  // stored node nor a record, nothing is written.
  if (current) ZV_TRY(vamana_remove(db, d, sequence));
  if (record) ZV_TRY(vamana_insert(db, d, sequence, std::move(*record)));
  return {};
}

}  // namespace zorvial::engine
