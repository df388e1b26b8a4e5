// The node records of a Vamana graph index as its build and the row writes derive them, and
// the one step both take to bring a row's node in step with its stored vector.
//
// (1) A node record is the quantized entry of the row's vector (quantized_maintenance.h): the
//     same per-row derivation, under the Vamana descriptor check, so it is byte-for-byte
//     reproducible from the row's sidecar and the rerank can prove it.
// (2) keep_vamana_node leaves an equal stored record alone; otherwise it removes the old node
//     (vamana_remove) and inserts the new record (vamana_insert), so a changed vector always
//     re-enters the graph with fresh edges.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The node record of one stored row (the build's per-row step), or nothing when the row holds
// no value in the indexed column. Stores nothing. Errors: Corrupt "vamana graph descriptor
// family/kind"; then quantized_entry_for_row's (the column read's message as InvalidInput or
// Corrupt, Failed, Corrupt "indexed vector sidecar is missing", the lookups' and the
// quantization's errors).
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> vamana_node_value_for_row(
    Database& db, const IndexDescriptor& d, uint64_t sequence, CollectionId collection,
    kernel::Bytes record);

// The node record a row written under `layout` with `sidecars` must have, or nothing without a
// sidecar for the indexed column. Errors: Corrupt "vamana graph descriptor family/kind";
// current_quantized_entry's ("current indexed vector field is absent", "... changed kind").
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> current_vamana_node(
    const IndexDescriptor& d, const Layout& layout, std::span<const VectorSidecarEntry> sidecars);

// Brings node `sequence` to `record` (none: the row has no vector or is deleted), as (2) says.
// Errors: vamana_dimension's, load_vamana_node's, vamana_remove's and vamana_insert's.
[[nodiscard]] Result<void> keep_vamana_node(Database& db, const IndexDescriptor& d,
                                            uint64_t sequence,
                                            std::optional<std::vector<uint8_t>> record);

}  // namespace zorvial::engine
