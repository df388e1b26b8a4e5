/*
 * Reorders indices into a winner array by the entity each index names, checking the indices before
 * the comparator uses them.
 */
#include "core/engine/src/query/exec/page/page_winner_sort.h"

#include <algorithm>
#include <utility>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

void sort_winner_positions(std::span<uint64_t> positions, std::span<const Winner> winners) {
  // The comparator indexes winners without a check of its own, so the positions are tested before
  // sorting starts.
  for (const uint64_t position : positions)
    ZV_ASSERT(position < winners.size(), "winner position ", position, " past the end of ",
              winners.size(), " winners");
  if (positions.size() < 2) return;
  std::sort(positions.begin(), positions.end(), [winners](uint64_t a, uint64_t b) {
    const Winner& x = winners[a];
    const Winner& y = winners[b];
    return std::pair(x.collection, x.sequence) < std::pair(y.collection, y.sequence);
  });
}

}  // namespace zorvial::engine
