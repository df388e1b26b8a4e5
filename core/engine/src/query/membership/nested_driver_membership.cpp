/*
 * Runs a nested walk from its opening to its end and gathers the sequences it yields into one set;
 * as soon as the gather refuses a sequence, the result is Overflow and the rest is not read.
 */
#include "core/engine/src/query/membership/nested_driver_membership.h"

#include "core/engine/src/query/sets/membership_gather.h"

namespace zorvial::engine {

QResult<MembershipSet> nested_driver_membership(Database& db, CollectionId collection,
                                                const TextQuery& query, const MembershipSpan& span,
                                                BudgetMeter& meter, const NestedWalkOpener& open) {
  NestedWalk walk = ZV_TRY(open(db, collection, query));
  MembershipGather gathered(span);
  while (true) {
    std::optional<uint64_t> sequence = ZV_TRY(walk(meter));
    if (!sequence) break;
    if (!ZV_TRY(gathered.add(*sequence))) return MembershipSet::overflow();
  }
  // The walk may yield sequences in any order, since finish sorts a list; it is callable only on
  // an rvalue, hence the move.
  return std::move(gathered).finish();
}

}  // namespace zorvial::engine
