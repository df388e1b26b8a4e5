/*
 * Builds and applies the set-membership test of a quantized search, and passes a freshly read row
 * to the residual row filters. The builder gives up on the whole query rather than return a
 * partial test, so a prefilter that exists covers every filter except aliases.
 */
#include "core/engine/src/query/exec/rank/ranking_callbacks.h"

namespace zorvial::engine {

bool MembershipPrefilter::admits(uint64_t sequence) const {
  for (const MembershipSet* set : sets_) {
    Result<bool> held = set->contains(sequence);
    if (!held || !*held) return false;
  }
  return true;
}

std::optional<MembershipPrefilter> membership_prefilter(const PreparedQuery& query) {
  std::vector<const MembershipSet*> sets;
  // The position counts aliases too, because it also selects the filter's membership slot.
  for (uint64_t position = 0; position < query.filters.size(); ++position) {
    const QueryFilter::Kind kind = query.filters[position].kind();
    if (kind == QueryFilter::Kind::Alias) continue;
    if (kind != QueryFilter::Kind::Scalar && kind != QueryFilter::Kind::Point) return std::nullopt;
    const MembershipSet* set = built_membership_set(query.membership, position);
    if (!set) return std::nullopt;
    sets.push_back(set);
  }
  return MembershipPrefilter(std::move(sets));
}

QResult<RowAdmission> admit_fetched_row(const FetchedRowContext& context, kernel::Bytes record) {
  return admits_row(context.db, context.filters, context.membership, context.satisfied,
                    context.sequence, record, context.scratch, context.meter);
}

}  // namespace zorvial::engine
