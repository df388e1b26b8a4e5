// The query planner's reachability step: every PathSearch of a plan is offered to decide_reach
// with the slot table of the stage (or union branch) that holds it, and the decisions are
// applied once all are made, so that each sees the plan as planned and never a Reach another
// decision made.
//
// A branch of a Union is decided over its own flat list: the nearest Project or Union before
// the Union in the main list (it lays out the rows the branch starts from), the branch's steps,
// then the main list's steps after the Union (they read the union's rows).
#pragma once

#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

// Decides and rewrites every PathSearch of `plan` outside CallApply bodies. REQUIRES: the plan's
// stages and widths are set (each stage's first_step and scope, every Project's and Union's
// width).
void plan_reach_decisions(GqlPlan& plan);

// A switch for tests that compare a Reach with the search it replaces: while on, the planner
// offers no search to the decision, so every search stays a PathSearch (with no refusal). Off
// unless a test turns it on; it is read once per planned statement.
void refuse_reach_decisions_for_tests(bool refuse);

}  // namespace zorvial::lang
