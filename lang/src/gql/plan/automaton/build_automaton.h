// build_automaton: a compiled pattern that needs a path search made into its automaton plan.
// Node position i is step 2i and the link after it step 2i+1; each element conjunct is tested
// at the latest step that binds a slot it reads (its evaluation point), never earlier than its
// own element. Conjuncts at step 0 become start filters; those reading a variable bound after
// the pattern are deferred where the search allows it and refused where it does not.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/plan/automaton/automaton_plan.h"
#include "lang/src/gql/plan/automaton/compiled_pattern.h"
#include "lang/src/gql/plan/planner_state.h"

namespace zorvial::lang {

// Consumes `pattern`. The slots bound before the pattern are `state.bound_slots`; placed
// predicates and the COST are registered in the state's expression table; an edge link that
// carries a predicate or the COST and has no variable is given an anonymous slot in
// `state.scope`. `bind_end`: the last position binds its slot even when nothing else asks for
// it. The first position's labels and slot are left out: the planner finds the start node.
// Errors: the refusals of inline predicates that read a variable bound later (selective pattern
// or quantifier) or, inside a quantifier, one bound after it; the binder's refusals.
[[nodiscard]] QlResult<AutomatonPlan> build_automaton(CompiledPattern pattern, PlannerState& state,
                                                      bool bind_end);

}  // namespace zorvial::lang
