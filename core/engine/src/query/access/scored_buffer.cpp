/*
 * Sorts a buffer of scored candidates in place by one of two stable methods, chosen by length.
 */
#include "core/engine/src/query/access/scored_buffer.h"

#include <algorithm>

namespace zorvial::engine {

void sort_scored(std::span<ScoredCandidate> buffer) {
  if (buffer.size() >= kScoredInsertionLimit) {
    std::ranges::stable_sort(buffer, std::less<>());
    return;
  }
  for (size_t i = 1; i < buffer.size(); ++i) {
    ScoredCandidate moving = buffer[i];
    size_t j = i;
    // The strict < stops at an equal element, so ties keep their order.
    for (; j > 0 && moving < buffer[j - 1]; --j) buffer[j] = buffer[j - 1];
    buffer[j] = moving;
  }
}

}  // namespace zorvial::engine
