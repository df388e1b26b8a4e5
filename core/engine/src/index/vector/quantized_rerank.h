// The exact phase of a quantized vector search: every shortlisted row's stored vector (its
// sidecar) is read, the stored entry is proven to equal quantize_sidecar of it byte for byte,
// and the exact distance (vector_metric.h) decides the k rows returned. The quantized entry is
// never trusted for the answer: any disagreement between entry and stored vector is damage,
// reported as Corrupt, never answered around.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

// The field ordinal an entry's stored locator names, checked against the collection's
// layouts: the layout of that id must have, at that ordinal, a vector field of the index's
// name and dimension. Errors (Corrupt): "quantized vector descriptor family/kind", "exact
// vector locator layout" (a zero layout id), "quantized vector locator field/layout mismatch";
// load_layout's.
[[nodiscard]] Result<uint64_t> resolve_exact_locator(Database& db, const IndexDescriptor& d,
                                                     kernel::Bytes layout_bytes,
                                                     kernel::Bytes field_bytes);

// A stored locator's bytes (the 4 of the layout id, the 2 of the field ordinal) and the ordinal
// resolve_exact_locator answered for them, so that a rerank resolves each locator it meets once
// in a row: within one rerank nothing changes the layouts, so the answer would be the same.
class LocatorOrdinal {
 public:
  // REQUIRES: layout_bytes.size() == 4 and field_bytes.size() == 2.
  LocatorOrdinal(kernel::Bytes layout_bytes, kernel::Bytes field_bytes, uint64_t ordinal)
      : ordinal(ordinal) {
    std::copy_n(layout_bytes.begin(), 4, bytes_.begin());
    std::copy_n(field_bytes.begin(), 2, bytes_.begin() + 4);
  }
  bool names(kernel::Bytes layout_bytes, kernel::Bytes field_bytes) const {
    return std::equal(layout_bytes.begin(), layout_bytes.end(), bytes_.begin()) &&
           std::equal(field_bytes.begin(), field_bytes.end(), bytes_.begin() + 4);
  }

  uint64_t ordinal;

 private:
  std::array<uint8_t, 6> bytes_{};
};

// The k exactly nearest of the shortlisted rows, nearest first, after `bound` when one is
// given (lies_strictly_after). Rows are read in ascending (sequence, layout, ordinal,
// collection) order; the first damaged one ends the rerank with no answer. Errors: Corrupt
// "quantized vector descriptor family/kind"; Failed when the handle is poisoned; Cancelled
// when a poll of `progress` fails (its owner keeps the cause); resolve_exact_locator's;
// Kernel(StorePoisoned) and the lookup's kernel errors; Corrupt "quantized vector locator
// points to missing sidecar", "quantized vector entry differs from authoritative sidecar",
// "exact vector sidecar length"; quantize_sidecar's and exact_distance's.
// REQUIRES: k >= 1.
[[nodiscard]] Result<std::vector<VectorCandidate>> rerank_quantized_shortlist(
    Database& db, const IndexDescriptor& d, std::vector<ShortlistEntry> shortlist,
    std::span<const float> query, VectorMetric metric, uint64_t k,
    const std::optional<VectorCandidate>& bound, WalkProgress& progress, double query_norm_sq);

// The exact distance of one stored vector, for reranking single candidates of an approximate
// order: sidecar_distance's checks and errors, its distance alone.
[[nodiscard]] Result<double> rerank_sidecar_distance(kernel::Bytes stored, uint64_t dimension,
                                                     std::span<const float> query,
                                                     VectorMetric metric, double query_norm_sq,
                                                     const Interrupt* interrupt = nullptr);

}  // namespace zorvial::engine
