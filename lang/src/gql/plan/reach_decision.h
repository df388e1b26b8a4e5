// These files: the reachability decision, which turns a quantified path search that only asks
// which nodes a start reaches into the node breadth-first search `Reach`, and the planner step
// that asks it of every search of a plan.
//
// The decision substitutes Reach for a PathSearch only where nothing in the query can tell the
// two apart, stated as seven numbered rules: (1) one quantified edge of one type, no path, no
// edge predicate; (2) the end is not bound before the search; (3) nothing the search binds but
// the end is read after it; (4) one row per end is all that later steps can see; (5) the walk's
// first depth is the only one that matters; (6) nothing is tested inside the repeat; (7) the
// repeat stops by 64 hops. The checks run in that order and the first failing one refuses with
// its rule number and a fixed reason; a decision never fails a query.
//
// Terms: the flat steps are a branch's steps in depth-first order, the inner steps of each
// OptionalApply and ExistsApply right after it (flatten_steps); a CallApply's body is not in
// them, so a search inside one is never offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

struct ReachDecision {
  struct Refused {
    uint16_t rule = 0;  // 1 to 7
    std::string reason;
  };
  std::variant<ReachStep, Refused> outcome;
};

// The decision for the PathSearch at `flat[index]`. `plan` supplies the expression table the
// later steps' reads are taken from; `slots` are the slot table of the stage (or union branch)
// holding the search: the start's type and the names the reasons print. REQUIRES: index <
// flat.size(), flat[index] is a PathSearch whose automaton has the positions and repeat the
// checks read once its shape passes, and its start slot is below slots.size() (each a panic).
[[nodiscard]] ReachDecision decide_reach(std::span<const PlanStep* const> flat, size_t index,
                                         const GqlPlan& plan, std::span<const Slot> slots);

// Applies `decisions` to `steps` in flatten_steps order, descending into the inner steps of
// OptionalApply and ExistsApply: each PathSearch takes the next decision; a refused one stays a
// PathSearch with its reach_refusal set (an earlier one replaced), an admitted one is replaced
// by its Reach step. REQUIRES: a decision per search (a panic otherwise).
void apply_reach_decisions(std::vector<PlanStep>& steps, std::span<const ReachDecision> decisions);

}  // namespace zorvial::lang
