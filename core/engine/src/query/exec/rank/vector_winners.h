// What a vector search path of a ranked page hands to page emission: its winners, ranked by
// exact distances (Distance keys) and, after them, rows without a vector (Missing keys), with
// the report of the approximate search that chose them (none for an exact walk).
#pragma once

#include <optional>
#include <span>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/rank/winners.h"

namespace zorvial::engine {

struct VectorWinners {
  Winners winners;
  std::optional<ApproximationReport> approximation;
};

// The winner of a row ranked by its exact distance: a Distance key, ascending, no edge or row.
Winner distance_winner(const VectorCandidate& candidate);
// The winner of a row without a vector: a Missing key, ranking after every distance.
Winner missing_winner(EntityId entity);

// One Missing winner per entity, in order, each pushed with `reserve`.
void push_missing_winners(Winners& winners, std::span<const EntityId> entities, uint64_t reserve);

}  // namespace zorvial::engine
