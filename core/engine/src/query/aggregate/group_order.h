// The order in which finished groups are emitted. By key (GroupOrder KeyOrder) the groups keep
// the order they were finished in: the driving index's key order, or the ascending
// GroupKey::cmp order of a group table. By accumulator the finished list is sorted stably by
// that accumulator's value:
//   (1) a Count, Int, Float or Bool value is a number (AccumulatorValue::as_number); Text and
//       Null are none;
//   (2) two numbers compare in IEEE 754 total order, the smaller first ascending, the larger
//       first descending;
//   (3) ascending puts every number before every none, descending every none first;
//   (4) equal numbers, or two nones, are ordered by their keys ascending (GroupKey::cmp), in
//       either direction; when either group has no key they tie and keep their order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/query/aggregate/aggregate_spec.h"
#include "core/engine/src/query/aggregate/group_accumulator.h"

namespace zorvial::engine {

// Whether `a` sorts before `b` under the order by the accumulator at `position`.
// REQUIRES: position lies below both groups' value counts (planning checks the order).
bool group_order_less(uint64_t position, bool descending, const FinishedGroup& a,
                      const FinishedGroup& b);

// Sorts `groups` stably by group_order_less when `order` names an accumulator; leaves them as
// they are otherwise.
void order_groups(const GroupOrder& order, std::vector<FinishedGroup>& groups);

}  // namespace zorvial::engine
