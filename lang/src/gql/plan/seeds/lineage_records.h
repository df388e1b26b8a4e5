// The slot lineage a stage keeps while it is planned: per slot, the expression it stands for in
// terms of a seed's stage and the lineage identity of that seed, and the Slot expressions a
// Project passes a range of slots on with.
#pragma once

#include <cstdint>
#include <vector>

#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/gql/plan/planner_state.h"

namespace zorvial::lang {

// Removes every record of `slot`, then appends `record` with its slot set to `slot`.
void lineage_set(std::vector<LineageRecord>& lineage, uint16_t slot, LineageRecord record);

// Adds one Slot expression per slot of [first, end) to the plan's table and answers their ids,
// in slot order.
std::vector<ExprId> slot_ref_exprs(PlannerState& state, uint16_t first, uint16_t end);

}  // namespace zorvial::lang
