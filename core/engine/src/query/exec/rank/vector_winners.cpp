/*
 * Turns vector candidates and bare entities into winners that carry the entity's sequence and
 * collection beside the key.
 */
#include "core/engine/src/query/exec/rank/vector_winners.h"

namespace zorvial::engine {

Winner distance_winner(const VectorCandidate& candidate) {
  Winner winner;
  winner.key.kind = RankKey::Kind::Distance;
  winner.key.number = candidate.distance;
  winner.sequence = candidate.entity.sequence;
  winner.collection = candidate.entity.collection;
  return winner;
}

Winner missing_winner(EntityId entity) {
  Winner winner;
  winner.key.kind = RankKey::Kind::Missing;
  winner.sequence = entity.sequence;
  winner.collection = entity.collection;
  return winner;
}

// Goes through push and not push_bounded, so no entity is turned away here; a caller with a bound
// has to limit the span.
void push_missing_winners(Winners& winners, std::span<const EntityId> entities, uint64_t reserve) {
  for (const EntityId& entity : entities) winners.push(reserve, missing_winner(entity));
}

}  // namespace zorvial::engine
