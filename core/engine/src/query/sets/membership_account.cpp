/*
 * Keeps the running byte total of a membership build, refusing any addition that would pass the
 * cap before a field changes.
 */
#include "core/engine/src/query/sets/membership_account.h"

#include <limits>

#include "core/engine/src/budget/budget.h"

namespace zorvial::engine {

QResult<void> MembershipAccount::reserve(uint64_t bytes) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The room left is compared before adding, because a wrapped sum would look small and pass the
  // cap check.
  uint64_t total = bytes > kMax - held ? kMax : held + bytes;
  if (total > kMembershipBytesCap) {
    return std::unexpected(
        QueryError::budget_exceeded(BudgetResource::MembershipBytes, kMembershipBytesCap, total));
  }
  held = total;
  if (total > peak) peak = total;
  return {};
}

void MembershipAccount::give_back(uint64_t bytes) { held = bytes > held ? 0 : held - bytes; }

QResult<MembershipSet> MembershipAccount::charge_set(QResult<MembershipSet> result) {
  if (!result) return result;
  ZV_TRY(reserve(result->cost()));
  return result;
}

}  // namespace zorvial::engine
