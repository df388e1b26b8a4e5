#include <limits>
#include <optional>
#include <utility>

#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/exec/run/drive_page.h"

namespace zorvial::engine {

namespace {

// The resources whose page limit is what the caller has left of its own.
constexpr BudgetResource kRemainderResources[] = {
    BudgetResource::Candidates,     BudgetResource::PrimaryReads, BudgetResource::ScalarPostings,
    BudgetResource::GraphEdges,     BudgetResource::GraphVisited, BudgetResource::SpatialPostings,
    BudgetResource::TextPostings,   BudgetResource::TextTokens,   BudgetResource::VectorLocators,
    BudgetResource::VectorSidecars, BudgetResource::VectorLanes,  BudgetResource::KeyPostings,
    BudgetResource::OutputBytes};

QueryBudget remaining_budget(const BudgetMeter& caller) {
  QueryBudget budget = caller.budget();
  for (BudgetResource resource : kRemainderResources) {
    const uint64_t used = caller.work().counter(resource);
    uint64_t& limit = budget.limit(resource);
    limit = limit > used ? limit - used : 0;
  }
  return budget;
}

// The caller's counter and limit of `resource`: the fixed cap for membership_bytes, the spare
// counter and no limit for the deadline and the GQL resources.
std::pair<uint64_t, uint64_t> caller_account(const BudgetMeter& caller, BudgetResource resource) {
  if (resource == BudgetResource::MembershipBytes)
    return {caller.work().membership_bytes, kMembershipBytesCap};
  if (static_cast<uint8_t>(resource) > static_cast<uint8_t>(BudgetResource::OutputBytes))
    return {caller.spare(), 0};
  return {caller.work().counter(resource), caller.budget().limit(resource)};
}

// A refusal of the page's remainder limit, restated against the caller's whole limit.
QueryError in_caller_terms(QueryError error, const BudgetMeter& caller) {
  if (error.kind() != QueryError::Kind::BudgetExceeded) return error;
  const auto [used, limit] = caller_account(caller, error.resource());
  if (used == 0 || limit < used || limit - used != error.limit()) return error;
  const uint64_t attempted = error.attempted() > std::numeric_limits<uint64_t>::max() - used
                                 ? std::numeric_limits<uint64_t>::max()
                                 : error.attempted() + used;
  return QueryError::budget_exceeded(error.resource(), limit, attempted);
}

// One page under what the caller has left, its work folded back, its refusal restated.
QResult<QueryPage> drive_for_caller(PreparedQuery& query, BudgetMeter& caller, uint64_t page_cap) {
  std::optional<ForwardingInterrupt> forward;
  if (caller.interrupt() != nullptr) forward.emplace(*caller.interrupt());
  QResult<QueryPage> page =
      drive_page(query, remaining_budget(caller), forward ? &*forward : nullptr, page_cap);
  if (!page) return std::unexpected(in_caller_terms(std::move(page).error(), caller));
  caller.work().absorb(page->work);
  return page;
}

}  // namespace

QResult<QueryPage> drive_candidates(PreparedQuery& query, BudgetMeter& caller) {
  return drive_for_caller(query, caller, kGqlPageCap);
}

QResult<QueryPage> drive_seed_candidates(PreparedQuery& query, BudgetMeter& caller) {
  return drive_for_caller(query, caller, kGqlSeedPageCap);
}

}  // namespace zorvial::engine
