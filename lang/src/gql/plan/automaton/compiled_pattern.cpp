/*
 * Finds the slots that share a repeat and turns a pattern end for end, so that it can be searched
 * from its last node. reverse() edits in place and tests nothing itself; reads_the_same_reversed()
 * is the separate question of whether turning would show.
 */
#include "lang/src/gql/plan/automaton/compiled_pattern.h"

#include <algorithm>

namespace zorvial::lang {

std::vector<uint16_t> CompiledPattern::repeat_slots(PatternElementKind kind, uint64_t index) const {
  std::vector<uint16_t> slots;
  for (const Repeat& repeat : repeats) {
    // A link is inside only when both its ends are: for a repeat 1..3, position 3 is inside, but
    // link 3 leaves it.
    const bool inside = kind == PatternElementKind::Position
                            ? repeat.start <= index && index <= repeat.end
                            : repeat.start <= index && index < repeat.end;
    if (!inside) continue;
    for (uint64_t i = repeat.start; i <= repeat.end; ++i) slots.push_back(positions[i].slot);
    for (uint64_t i = repeat.start; i < repeat.end; ++i) {
      if (const PatternLink::Edge* edge = links[i].edge(); edge && edge->slot) {
        slots.push_back(*edge->slot);
      }
    }
    // Repeats never overlap, so the first one holding the index is the only one.
    break;
  }
  return slots;
}

bool CompiledPattern::reads_the_same_reversed(const Scope& scope) const {
  if (path_slot) return false;
  for (const Repeat& repeat : repeats) {
    for (uint64_t i = repeat.start; i <= repeat.end; ++i) {
      if (!positions[i].conjuncts.empty() || scope.slot(positions[i].slot).name) return false;
    }
    for (uint64_t i = repeat.start; i < repeat.end; ++i) {
      const PatternLink::Edge* edge = links[i].edge();
      if (edge && (edge->slot || !edge->conjuncts.empty())) return false;
    }
  }
  return true;
}

void CompiledPattern::reverse() {
  // Needs at least one position, since the unsigned subtraction would wrap on an empty pattern.
  const uint64_t last = positions.size() - 1;
  std::reverse(positions.begin(), positions.end());
  std::reverse(links.begin(), links.end());
  for (PatternLink& link : links) {
    if (PatternLink::Edge* edge = link.edge(); edge && edge->direction != EdgeDirection::Any) {
      edge->direction =
          edge->direction == EdgeDirection::Right ? EdgeDirection::Left : EdgeDirection::Right;
    }
  }
  // Mirroring puts the last repeat first, so the list is flipped too and stays in increasing order
  // of start.
  std::reverse(repeats.begin(), repeats.end());
  for (Repeat& repeat : repeats) {
    // Kept because the next line overwrites it. With 6 positions, last is 5 and a repeat 1..2
    // becomes 3..4.
    const uint16_t start = repeat.start;
    repeat.start = static_cast<uint16_t>(last - repeat.end);
    repeat.end = static_cast<uint16_t>(last - start);
  }
  // There are `last` links, so link i moves to last - 1 - i: with 5 positions, link 0 becomes link
  // 3.
  if (cost) cost_link = last - 1 - cost_link;
}

}  // namespace zorvial::lang
