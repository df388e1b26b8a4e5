// AutomatonPlan: a compiled pattern made into the automaton its path search walks, with every
// element predicate placed at the first step of the search where it can be tested. What the
// plan keeps (the automaton, the per-link edge-type references and texts, selector and COST)
// goes into the PathSearch step; the planner turns the start filters into a Filter before the
// search and places the deferred conjuncts later, as it places the MATCH's WHERE.
#pragma once

#include <vector>

#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/plan/automaton/compiled_pattern.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

struct AutomatonPlan {
  SearchAutomaton search;
  // The conjuncts testable on the first position's node before the search starts.
  std::vector<GqlExpr> start_filters;
  // The conjuncts that read a variable bound after this pattern.
  std::vector<Conjunct> deferred;
};

}  // namespace zorvial::lang
