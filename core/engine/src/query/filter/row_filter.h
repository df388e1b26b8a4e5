// The residual test of a record read in bulk: whether a row the caller already holds satisfies
// the filters of a prepared query, as far as the row alone can tell.
//
// Without a candidate there is no frontier, no carried frequency and no posting probe, so a
// traversal filter, a text filter and a probe-marked scalar equality (whose slot holds no
// built set) answer Undecided: only admits_candidate, run for the same row as a candidate, can
// settle them, and a caller must do so before it returns the row. Undecided is never a
// licence to return the row.
//
// Costs: one meter step per filter position (the driver's own included), none for an empty
// list; 1 row_decodes (saturating) per field read; 1 spatial_postings per point read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The answer of the row test, one byte where it is stored.
enum class RowAdmission : uint8_t { Rejected = 0, Admitted = 1, Undecided = 2 };

// The row test of record `record` of entity `sequence` against every filter but
// `satisfied`. The record's layout is loaded first, even with no filters. The first Rejected,
// the first Undecided and the first error end the test. Undecided: follow with
// admits_candidate for the same candidate, and keep its answer. Errors: record_layout_id's
// (Corrupt "out of range integral type conversion attempted") and load_layout's; the meter's;
// read_declared_field's and the row field tests'; point_passes' radius texts (only for a row
// that has a point); MembershipSet::contains' for a boolean filter whose set is not built.
// Panics when a Scalar, Point or Boolean filter reaching its set lookup has no membership
// slot. Only `scratch.key` is used.
[[nodiscard]] QResult<RowAdmission> admits_row(Database& db, std::span<const QueryFilter> filters,
                                               std::span<const MembershipState> membership,
                                               std::optional<uint64_t> satisfied, uint64_t sequence,
                                               kernel::Bytes record, FilterScratch& scratch,
                                               BudgetMeter& meter);

}  // namespace zorvial::engine
