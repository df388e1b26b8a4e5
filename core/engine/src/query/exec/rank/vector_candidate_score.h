// The exact vector distance of one candidate row: the row's locator in an exact vector index
// (carried by the candidate when its walk read it, else looked up), the sidecar it points to,
// and the distance of the stored vector to the query.
//
// Records read, both from the main tree:
//   locator  exact_locator_key(index, sequence) -> 6 bytes: layout id u32 BE (never 0), field
//            ordinal u16 BE (index/vector/exact_locator.h)
//   sidecar  vector_sidecar_key(entity, ordinal) -> dimension x f32 LE
// (1) Every charge comes before the read or the arithmetic it pays for: vector_locators (one
//     per locator looked up), vector_sidecars (one per candidate with a locator), vector_lanes
//     (the dimension, before the layout and the sidecar are read).
// (2) A row the index does not list has no distance; that is not an error. Every locator that
//     is found is trusted only once its layout still names the indexed column, and a locator
//     whose sidecar is gone is damage.
// (3) NaN distances (cosine against a stored zero vector) are answered as they are; -0.0 never.
// Nothing is written; only the meter's counters change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The distance of `candidate`'s stored vector to `query` under `metric` through the exact
// vector index `descriptor` (`query_norm_sq` as prepare_exact_vector computed it), or none when
// the index holds no locator for the row. A candidate whose walk data is an exact locator of
// `descriptor`'s index is not looked up again (no vector_locators charge).
// Errors, in the order the steps meet them: the meter's (Cancelled, BudgetExceeded
// vector_locators / vector_sidecars / vector_lanes with the counter unchanged, the deadline);
// Failed for a failed handle; the lookups' Kernel (StorePoisoned among them) or Unsupported;
// Corrupt "exact vector descriptor family/kind"; check_exact_locator's ("exact vector locator
// length", "exact vector locator layout", load_layout's, "exact vector locator field/layout
// mismatch"); Corrupt "exact vector locator points to missing sidecar"; sidecar_distance's
// ("exact vector sidecar length", Cancelled from the meter's interrupt, "non-finite exact
// vector sidecar").
[[nodiscard]] QResult<std::optional<double>> score_vector_candidate(
    Database& db, const Candidate& candidate, const IndexDescriptor& descriptor,
    std::span<const float> query, double query_norm_sq, VectorMetric metric, BudgetMeter& meter);

}  // namespace zorvial::engine
