// The allowances a vector search gets from the statement's meter before it starts: one more
// than what the budget has left of the resources the search's progress callback charges, so
// that an exhausted budget stops the search through the callback (its refusal parked, then
// reported) before the search's own cap is reached. remaining(R) is R's limit less its counter
// (0 at the limit); remaining(vector_lanes) counts whole vectors of `dimension` lanes; the + 1
// saturates.
#pragma once

#include <cstdint>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/index/vector/exact_vector_scan.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"

namespace zorvial::engine {

// What is left of `resource` under the meter's limit. REQUIRES: a resource with a counter.
uint64_t remaining(const BudgetMeter& meter, BudgetResource resource);

// The quantized search: without a prefilter examined = min(candidates, vector_locators,
// vectors of vector_lanes) + 1 and scored unbounded; with one examined = min(candidates,
// vector_locators) + 1 and scored = vectors of vector_lanes + 1.
// REQUIRES: dimension >= 1.
QuantizedScanLimits quantized_search_allowances(const BudgetMeter& meter, uint64_t dimension,
                                                bool prefiltered);

// The Vamana search's examined allowance: min(candidates, vector_locators, vectors of
// vector_lanes) + 1. REQUIRES: dimension >= 1.
uint64_t vamana_search_allowance(const BudgetMeter& meter, uint64_t dimension);

// The exact scan: locators = vector_locators + 1; sidecars = min(candidates, vector_sidecars,
// vectors of vector_lanes) + 1. REQUIRES: dimension >= 1.
ExactScanCaps exact_scan_allowances(const BudgetMeter& meter, uint64_t dimension);

}  // namespace zorvial::engine
