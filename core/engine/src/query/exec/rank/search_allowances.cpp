/*
 * Turns what the meter has left into caps for the three kinds of vector search. Each bounded cap
 * is the smallest remainder among the resources that limit it, raised by one. The meter is only
 * read, so the caps hold the state at the moment of the call.
 */
#include "core/engine/src/query/exec/rank/search_allowances.h"

#include <algorithm>

namespace zorvial::engine {

using R = BudgetResource;

namespace {

uint64_t plus_one(uint64_t value) { return value == UINT64_MAX ? value : value + 1; }

uint64_t vectors_of_lanes(const BudgetMeter& meter, uint64_t dimension) {
  // Rounds down to whole vectors: 1000 lanes left at dimension 384 give 2, and the other 232 count
  // for nothing.
  return remaining(meter, R::VectorLanes) / dimension;
}

}  // namespace

uint64_t remaining(const BudgetMeter& meter, BudgetResource resource) {
  const uint64_t limit = meter.budget().limit(resource);
  const uint64_t counted = meter.work().counter(resource);
  // The comparison comes first because the unsigned subtraction would wrap once the counter passed
  // the limit.
  return counted >= limit ? 0 : limit - counted;
}

QuantizedScanLimits quantized_search_allowances(const BudgetMeter& meter, uint64_t dimension,
                                                bool prefiltered) {
  const uint64_t entries =
      std::min(remaining(meter, R::Candidates), remaining(meter, R::VectorLocators));
  if (prefiltered) return {plus_one(entries), plus_one(vectors_of_lanes(meter, dimension))};
  return {plus_one(std::min(entries, vectors_of_lanes(meter, dimension))), UINT64_MAX};
}

uint64_t vamana_search_allowance(const BudgetMeter& meter, uint64_t dimension) {
  return quantized_search_allowances(meter, dimension, false).max_examined;
}

ExactScanCaps exact_scan_allowances(const BudgetMeter& meter, uint64_t dimension) {
  const uint64_t scored =
      std::min({remaining(meter, R::Candidates), remaining(meter, R::VectorSidecars),
                vectors_of_lanes(meter, dimension)});
  return {plus_one(remaining(meter, R::VectorLocators)), plus_one(scored)};
}

}  // namespace zorvial::engine
