// The sort of a nearest search's candidate buffers: ascending in ScoredCandidate order
// (distance in IEEE 754 total order, then collection, then sequence), stable, by insertion
// below kScoredInsertionLimit elements (no allocation) and by a stable merge sort from there.
#pragma once

#include <cstddef>
#include <span>

#include "core/engine/src/query/model/ring_search.h"

namespace zorvial::engine {

inline constexpr size_t kScoredInsertionLimit = 21;

void sort_scored(std::span<ScoredCandidate> buffer);

}  // namespace zorvial::engine
