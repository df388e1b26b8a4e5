/*
 * Runs the filters in list order over one record, taking each answer from a membership set where
 * one is built and from the row's field otherwise. Filters that the row cannot settle give
 * Undecided, and the loop goes on only while answers are Admitted.
 */
#include "core/engine/src/query/filter/row_filter.h"

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/records/dense_record.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

RowAdmission admission(bool passes) {
  return passes ? RowAdmission::Admitted : RowAdmission::Rejected;
}

}  // namespace

QResult<RowAdmission> admits_row(Database& db, std::span<const QueryFilter> filters,
                                 std::span<const MembershipState> membership,
                                 std::optional<uint64_t> satisfied, uint64_t sequence,
                                 kernel::Bytes record, FilterScratch& scratch, BudgetMeter& meter) {
  const uint32_t layout_id = ZV_TRY(record_layout_id(record));
  const LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  for (uint64_t position = 0; position < filters.size(); ++position) {
    ZV_TRY(meter.step());
    // The step is charged before this skip, so the satisfied filter still costs one. An empty
    // `satisfied` equals no position, and then every filter is tested.
    if (satisfied == position) continue;
    const QueryFilter& filter = filters[position];
    RowAdmission answer = RowAdmission::Admitted;
    switch (filter.kind()) {
      case QueryFilter::Kind::Scalar: {
        // The set is consulted before the probe mark, so a marked equality with a built set still
        // gets a definite answer.
        if (const MembershipSet* set = built_membership_set(membership, position)) {
          answer = admission(ZV_TRY(set->contains(sequence)));
          break;
        }
        const QueryFilter::Scalar& scalar = filter.as_scalar();
        if (scalar.probe && scalar.predicate.kind == ScalarKeyPredicate::Kind::Eq) {
          answer = RowAdmission::Undecided;
          break;
        }
        answer = admission(ZV_TRY(row_passes_filter(filter, *layout, record, scratch.key, meter)));
        break;
      }
      case QueryFilter::Kind::Point:
        if (const MembershipSet* set = built_membership_set(membership, position)) {
          answer = admission(ZV_TRY(set->contains(sequence)));
          break;
        }
        // A point filter without a built set is tested on the row's own point.
        [[fallthrough]];
      case QueryFilter::Kind::JsonEq:
      case QueryFilter::Kind::Geometry:
      case QueryFilter::Kind::Key:
        answer = admission(ZV_TRY(row_passes_filter(filter, *layout, record, scratch.key, meter)));
        break;
      case QueryFilter::Kind::Alias:
        break;
      case QueryFilter::Kind::Traversal:
      case QueryFilter::Kind::Text:
        answer = RowAdmission::Undecided;
        break;
      // A boolean filter has no row test to fall back on, so its slot is asked whether or not a
      // set was built, and an unbuilt one surfaces as an error.
      case QueryFilter::Kind::Boolean:
        ZV_ASSERT(position < membership.size(),
                  "internal error: entered unreachable code: boolean filter ", position,
                  " has a membership slot among ", membership.size());
        answer = admission(ZV_TRY(membership[position].contains(sequence)));
        break;
    }
    // Undecided ends the test like a rejection: with a text filter first and a failing scalar
    // second, the answer is Undecided and the scalar is never read.
    if (answer != RowAdmission::Admitted) return answer;
  }
  return RowAdmission::Admitted;
}

}  // namespace zorvial::engine
