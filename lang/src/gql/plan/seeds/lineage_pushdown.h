// Predicates written after a pattern moved back into its seeds. A conjunct of a FILTER
// statement or of the outer WHERE whose slots trace, through the lineage, to one pattern node
// becomes one more index operation of that node's seed when an index of its one collection
// answers it and every step after the seed keeps rows as they are (steps_allow_seed_order).
// Only the Seed steps of the current step list are searched, never the inner steps of an apply
// or a union branch's steps; at the top level that list holds every stage planned so far.
#pragma once

#include <span>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/gql/plan/planner_state.h"

namespace zorvial::lang {

// Whether rows a seed produces reach the end of `steps` in their order and unfiltered by
// anything but filters: every step is a Seed, Expand, Filter, Project, OptionalApply,
// ExistsApply, Let, Unnest or a PathSearch of every path.
bool steps_allow_seed_order(std::span<const PlanStep> steps);

// Splits `predicate` into conjuncts, moves each one an index seed can answer into that seed
// (its EXPLAIN pair "{conjunct} -- moved from {origin} by lineage"), and appends one Filter
// with `placement` for the conjuncts that stay, joined by AND in order; none when all moved.
// Errors: the catalog's while a seed's collection is read, converted.
[[nodiscard]] QlResult<void> push_predicate_into_seeds(PlannerState& state, GqlExpr predicate,
                                                       FilterPlacement placement,
                                                       std::string_view origin);

}  // namespace zorvial::lang
