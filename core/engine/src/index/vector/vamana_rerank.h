// The exact phase of a Vamana graph search: each node the graph search returned is proven
// against its row's stored vector (the node record must equal quantize_sidecar of the sidecar
// byte for byte), scored by its exact distance, and the k nearest rows are returned. A node
// record is never trusted for the answer; a disagreement is damage, reported as Corrupt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The field ordinal a node record's locator (its first 6 bytes) names, resolved as a quantized
// entry's locator is (resolve_exact_locator) against the index's field and dimension. The
// descriptor's family is the caller's check. Errors (Corrupt): "quantized vector descriptor
// family/kind" (not a vector field of 1..16384 lanes), "exact vector locator layout", "vamana
// node locator field/layout mismatch"; load_layout's. REQUIRES: record.size() >= 6.
[[nodiscard]] Result<uint64_t> resolve_vamana_node_locator(Database& db, const IndexDescriptor& d,
                                                           kernel::Bytes record);

// The k exactly nearest of `results`, nearest first, after `bound` when one is given
// (lies_strictly_after); sidecars are read in ascending node id order, and the first damaged
// node ends the rerank with no answer. Errors: Failed (poisoned handle); Cancelled when a
// poll of `progress` fails (its own error is dropped); Corrupt "vamana graph descriptor
// family/kind", "exact vector locator layout", "vamana node locator field/layout mismatch",
// "vamana node locator points to missing sidecar", "vamana node head differs from
// authoritative sidecar"; load_layout's, the lookup's Kernel (StorePoisoned among them),
// quantize_sidecar's and exact_distance's. REQUIRES: k >= 1.
[[nodiscard]] Result<std::vector<VectorCandidate>> rerank_vamana_results(
    Database& db, const IndexDescriptor& d, const VamanaResults& results,
    std::span<const float> query, double query_norm_sq, VectorMetric metric, uint64_t k,
    const std::optional<VectorCandidate>& bound, WalkProgress& progress);

}  // namespace zorvial::engine
