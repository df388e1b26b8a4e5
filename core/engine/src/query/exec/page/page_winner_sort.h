// The order in which a page reads the rows its winners do not carry: positions into the
// page's winner array sorted by entity (collection, then sequence, ascending), so that the
// reads step forward through the main tree. Only the positions move; the winners and the
// page order stay as they are.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/query/model/rank_key.h"

namespace zorvial::engine {

// Sorts `positions` in place by the entity of the winner each names; positions of one entity
// come out in either order. Fewer than two positions are left as they are. Neither fails nor
// allocates. Panics when a position is past the end of `winners`.
void sort_winner_positions(std::span<uint64_t> positions, std::span<const Winner> winners);

}  // namespace zorvial::engine
