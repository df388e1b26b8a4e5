/*
 * Keeps an operator's own record of held memory in step with the page budget. Growing carries the
 * record into the page, charges the budget and only then raises the record; releasing lowers both.
 * All of them reach the record through one lookup from resource to field.
 */
#include "core/engine/src/query/gql/ops/held_memory.h"

#include <algorithm>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

// Returns a reference into `held`, so callers change the record in place; any other resource
// panics.
uint64_t& held_amount(HeldMemory& held, BudgetResource resource) {
  switch (resource) {
    case BudgetResource::SortBytes:
      return held.sort_bytes;
    case BudgetResource::ListBytes:
      return held.list_bytes;
    case BudgetResource::Groups:
      return held.groups;
    case BudgetResource::QueueEntries:
      return held.queue_entries;
    case BudgetResource::PredecessorArcs:
      return held.predecessor_arcs;
    default:
      kernel::panic(
          "an operator holds only sort_bytes, list_bytes, groups, queue_entries and "
          "predecessor_arcs");
  }
}

QResult<void> carry_held(ExecCtx& ctx, HeldMemory& held) { return ctx.work.hold(held, ctx.page); }

QResult<void> hold_memory(ExecCtx& ctx, HeldMemory& held, BudgetResource resource,
                          uint64_t amount) {
  // What the record holds from earlier pages counts in this one before it grows.
  ZV_TRY(carry_held(ctx, held));
  uint64_t& recorded = held_amount(held, resource);
  ZV_TRY(ctx.work.charge(resource, amount));
  // Reached only when the charge succeeded, so a refused amount never enters the record.
  recorded += amount;
  return {};
}

void release_memory(ExecCtx& ctx, HeldMemory& held, BudgetResource resource, uint64_t amount) {
  uint64_t& recorded = held_amount(held, resource);
  // The clamp stops unsigned wraparound: releasing 8 from a record of 5 leaves 0.
  recorded -= std::min(recorded, amount);
  ctx.work.release(resource, amount);
}

void release_all_memory(ExecCtx& ctx, HeldMemory& held) {
  // Groups is not in this list, so a groups amount stays recorded.
  for (BudgetResource resource : {BudgetResource::SortBytes, BudgetResource::ListBytes,
                                  BudgetResource::QueueEntries, BudgetResource::PredecessorArcs}) {
    uint64_t& recorded = held_amount(held, resource);
    ctx.work.release(resource, recorded);
    recorded = 0;
  }
}

QResult<void> charge_binding_row(ExecCtx& ctx) {
  return ctx.work.charge(BudgetResource::BindingRows, 1);
}

}  // namespace zorvial::engine
