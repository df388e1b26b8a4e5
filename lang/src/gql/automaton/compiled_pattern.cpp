/*
 * Finds the first repeat that contains an element and lists the slots of its positions, followed
 * by those its edge links carry; outside any repeat the list is empty.
 */
#include "lang/src/gql/automaton/compiled_pattern.h"

namespace zorvial::lang {

std::vector<uint16_t> CompiledPattern::repeat_slots(PatternElementKind kind, uint64_t index) const {
  std::vector<uint16_t> slots;
  for (const Repeat& repeat : repeats) {
    // Positions include `end`, links do not: a repeat over positions 1 to 3 has links 1 and 2.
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
    break;
  }
  return slots;
}

}  // namespace zorvial::lang
