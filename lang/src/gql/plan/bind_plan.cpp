/*
 * Merges the work counters of GQL runs and fills in the limits a run is held to.
 */
#include "lang/src/gql/plan/bind_plan.h"

#include <algorithm>

namespace zorvial::lang {

// Rows and path states add up, while the other four counters keep the larger value: absorbing 5
// into 10 gives 15 binding_rows but leaves sort_bytes at 10. The order in which counters are
// absorbed does not change the outcome.
void GqlWork::absorb(const GqlWork& other) {
  binding_rows += other.binding_rows;
  path_states += other.path_states;
  queue_entries = std::max(queue_entries, other.queue_entries);
  predecessor_arcs = std::max(predecessor_arcs, other.predecessor_arcs);
  sort_bytes = std::max(sort_bytes, other.sort_bytes);
  list_bytes = std::max(list_bytes, other.list_bytes);
}

// The four caps are the engine's constants, so only the deadline differs from call to call; an
// absent one is passed on as absent.
engine::GqlLimits gql_run_limits(std::optional<engine::MonoInstant> deadline) {
  engine::GqlLimits limits;
  limits.queue_entries = engine::kQueueEntriesCap;
  limits.predecessor_arcs = engine::kPredecessorArcsCap;
  limits.sort_bytes = engine::kSortBytesCap;
  limits.list_bytes = engine::kListBytesCap;
  limits.budget.deadline = deadline;
  return limits;
}

QlResult<void> bind_plan(const GqlPlan&, const GqlRun&, const GqlPageConsumer&) {
  return std::unexpected(QlError::unsupported("GQL plan binding is not built yet"));
}

QlResult<engine::PlanPtr> build_stage_steps(engine::Database&,
                                            std::optional<engine::GraphContextId>, engine::PlanPtr,
                                            uint16_t, std::span<const PlanStep>) {
  return std::unexpected(QlError::unsupported("GQL stage assembly is not built yet"));
}

}  // namespace zorvial::lang
