// The engine's filter items of a plan's bound filters: one FilterSpec per bound filter, in plan
// order, each boolean filter (Or, And, Not) as the Union, Intersection or Complement of its
// children's items, the children in written order. The items own copies of everything they hold
// (texts, geometries, id lists), so the list outlives nothing of the plan.
//
// The walk builds every boolean filter whole (its tree down to the leaves) before the next
// boolean position, ascending, and then the final list, the leaves converted in place; an empty
// filter list gives an empty list. It reads no data and charges no budget.
#pragma once

#include <span>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang {

// The items of `filters`, position for position.
std::vector<engine::FilterSpec> plan_filter_specs(std::span<const BoundPredicate> filters);

// The item of one bound filter, leaf or boolean tree.
engine::FilterSpec bound_filter_spec(const BoundPredicate& filter);

}  // namespace zorvial::lang
