/*
 * Compares budget readings around each pull to learn how much a subtree has taken and not yet
 * given back, so that a parent dropping the subtree can release the remainder. A pull made
 * directly on the operator would go uncounted.
 */
#include "core/engine/src/query/gql/ops/subtree_holdings.h"

#include <algorithm>
#include <array>

namespace zorvial::engine {

namespace {

constexpr std::array<BudgetResource, 4> kSubtreeHeldResources = {
    BudgetResource::QueueEntries, BudgetResource::PredecessorArcs, BudgetResource::SortBytes,
    BudgetResource::ListBytes};

uint64_t& subtree_count(SubtreeHoldings& held, BudgetResource resource) {
  switch (resource) {
    case BudgetResource::QueueEntries:
      return held.queue_entries;
    case BudgetResource::PredecessorArcs:
      return held.predecessor_arcs;
    case BudgetResource::SortBytes:
      return held.sort_bytes;
    // Stands for ListBytes; a resource added to the array without its own case would be counted
    // here too.
    default:
      return held.list_bytes;
  }
}

}  // namespace

void SubtreeHoldings::reset(uint64_t page) {
  queue_entries = predecessor_arcs = sort_bytes = list_bytes = 0;
  generation = page;
}

QResult<std::optional<GqlRow>> SubtreeHoldings::pull(Operator& op, ExecCtx& ctx) {
  if (generation != ctx.page) reset(ctx.page);
  std::array<uint64_t, 4> before;
  for (size_t index = 0; index < kSubtreeHeldResources.size(); ++index)
    before[index] = ctx.work.current(kSubtreeHeldResources[index]);
  // Kept unopened, so that the changes made by a failing pull are counted before its error goes
  // up.
  QResult<std::optional<GqlRow>> result = op.next(ctx);
  for (size_t index = 0; index < kSubtreeHeldResources.size(); ++index) {
    uint64_t after = ctx.work.current(kSubtreeHeldResources[index]);
    uint64_t& count = subtree_count(*this, kSubtreeHeldResources[index]);
    // A count of 10 that meets a fall of 30 ends at 0 instead of wrapping round.
    if (after >= before[index])
      count += after - before[index];
    else
      count -= std::min(count, before[index] - after);
  }
  return result;
}

void SubtreeHoldings::release(ExecCtx& ctx) {
  if (generation == ctx.page) {
    for (BudgetResource resource : kSubtreeHeldResources)
      ctx.work.release(resource, subtree_count(*this, resource));
  }
  // With the counts at 0, a second release gives back nothing.
  reset(generation);
}

}  // namespace zorvial::engine
