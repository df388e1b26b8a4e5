// The slots a plan's expressions and steps read, as the planner checks a step's reads against
// the slots bound before it.
//
// slots_of_expr: the slots of the expression with id `id`, each once, in order of first
// reading. An id outside the table is a broken planner invariant.
//
// step_read_slots: the slots one step reads, in this order, each expression's slots appended as
// slots_of_expr gives them (a slot two expressions read occurs twice):
//   Seed: a key lookup its key's slots; an index seed the slots of each scalar operand of its
//     seed specification (text and spatial operands, and a vector query, read none); a bound
//     seed its node's slot; a scan none.
//   Expand: the near slot; the far slot when bound; the edge filter's, then the far filter's.
//   Filter: the predicate's. Project: each column's, in order.
//   PathSearch: its start slot; each position predicate's, then each link predicate's, in
//     automaton order (not its COST's, which reads only its own edge). Reach: its start slot,
//     then its end test's.
//   Let: each assigned expression's; Unnest: its list's; Aggregate: each key's, then each
//   accumulator argument's (COUNT(*) reads none); Sort: each key's; Distinct, Page: none.
//   OptionalApply, ExistsApply, Union: none (their inner steps are steps of their own).
//   CallApply: each body step's, in step order, by this same rule.
#pragma once

#include <cstdint>
#include <vector>

#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

std::vector<uint16_t> slots_of_expr(const std::vector<GqlExpr>& table, ExprId id);

std::vector<uint16_t> step_read_slots(const PlanStep& step, const GqlPlan& plan);

}  // namespace zorvial::lang
