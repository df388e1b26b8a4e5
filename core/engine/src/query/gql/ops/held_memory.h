// The memory and rows operators account on a page's GqlBudget.
//
// An operator that keeps rows or values holds their measure against one of the memory
// resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs; groups beside them) and
// records it in its HeldMemory. Each page has a fresh budget: at the start of every next() the
// operator carries its record into the page (carry_held), which adds what it still holds to the
// new page's holdings once per page. Releasing subtracts, never below 0, from the record and
// the holding.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

// The amounts an operator holds and the page they are registered in.
using HeldMemory = HoldClaim;

// The amount `held` records for a memory resource (SortBytes, ListBytes, Groups, QueueEntries,
// PredecessorArcs).
uint64_t& held_amount(HeldMemory& held, BudgetResource resource);

// Registers what `held` holds in the context's page, once per page. Errors: the budget's.
[[nodiscard]] QResult<void> carry_held(ExecCtx& ctx, HeldMemory& held);
// carry_held, a step, then `amount` more of `resource` held against its capped limit; on success
// the record grows by it. Errors: Cancelled, BudgetExceeded (the holding unchanged).
[[nodiscard]] QResult<void> hold_memory(ExecCtx& ctx, HeldMemory& held, BudgetResource resource,
                                        uint64_t amount);
// Gives back `amount` of `resource` from the record and the page's holding, never below 0.
void release_memory(ExecCtx& ctx, HeldMemory& held, BudgetResource resource, uint64_t amount);
// Gives back everything the record holds of sort_bytes, list_bytes, queue_entries and
// predecessor_arcs, and zeroes those amounts.
void release_all_memory(ExecCtx& ctx, HeldMemory& held);
// A step, then binding_rows + 1. Errors: Cancelled, BudgetExceeded BindingRows.
[[nodiscard]] QResult<void> charge_binding_row(ExecCtx& ctx);

}  // namespace zorvial::engine
