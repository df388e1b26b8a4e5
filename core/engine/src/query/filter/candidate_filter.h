// This folder: the residual filters over candidates and rows: a candidate's test (this file) and a
// bulk-read row's (row_filter.h) against a prepared query's filters, the row field value tests
// (row_field_match.h), the JSON equality of JsonEq filters (json_equality.h), the text test of a
// candidate with its BM25 score (text_candidate_score.h), and the posting probe of one exact scalar
// value (scalar_posting_exists.h).
//
// The residual test of one candidate: whether it satisfies every filter of a prepared query
// that its driver does not already guarantee.
//
// The test reads as little as it can: a built membership set answers by a lookup in memory; a
// probe-marked scalar equality by one posting read, while no row is at hand; a point filter
// by the point a walk of the filter's own point index carried; a traversal filter by its
// frontier; every other filter by the candidate's row, which is read and decoded at most once
// per candidate (fetch_candidate into the row slot) and shared with later filters and with
// the caller. Filters are tested in list order; the first rejection ends the test. A
// candidate that does not match is the answer false, never an error.
//
// Costs: one meter step per filter position (the driver's own and folded aliases included),
// none for an empty list; 1 row_decodes (saturating, never refused) per field read by a
// Scalar, JsonEq, Point, Geometry or Key test; 1 spatial_postings per point read from a row;
// the fetch's and the probe's and the text test's own charges.
//
// REQUIRES of the caller: the membership slots are final for the execution (built wherever
// they will be built) and `frontiers` holds the materialised result of every traversal filter
// at the filter's own position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/filter/text_candidate_score.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/traversal_nodes.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The residual filters' buffers, owned by the caller for the whole execution and reused for
// every candidate: the scalar key buffer and the text test's workspace. Never shrinks.
struct FilterScratch {
  std::vector<uint8_t> key;
  TextScoreScratch text;
};

// The built set of the Scalar, Point or Boolean filter at `position` when its slot holds a
// Sorted or Bitmap set; null for every other state. Panics when the position has no slot.
const MembershipSet* built_membership_set(std::span<const MembershipState> membership,
                                          uint64_t position);

// The row's own answer to a filter of kind Scalar, JsonEq, Point, Geometry or Key, which no
// set, probe or carried value answered: the filtered field read from `record` (1 row_decodes;
// a Point first charges 1 spatial_postings) and tested by the row field tests. A missing
// point or geometry is false. REQUIRES: one of those kinds; `record` is of `layout`.
[[nodiscard]] QResult<bool> row_passes_filter(const QueryFilter& filter, const Layout& layout,
                                              kernel::Bytes record, std::vector<uint8_t>& key,
                                              BudgetMeter& meter);

// Whether `candidate` satisfies every filter but the one it names as satisfied. `row_slot`
// (emptied by the caller for each candidate) receives the row when a filter reads it;
// `record_slot` is the record the driver read, taken by the first fetch. Errors: the meter's
// and the fetch's (Corrupt "query candidate points to a missing entity" among them);
// read_declared_field's and the row field tests'; scalar_posting_exists'; point_passes'
// radius texts; MembershipSet::contains' for a boolean filter whose set is not built;
// score_text_candidate's. Panics when a Scalar, Point or Boolean filter's position has no
// membership slot.
[[nodiscard]] QResult<bool> admits_candidate(
    Database& db, RowCursor& rows, std::span<const QueryFilter> filters,
    std::span<const MembershipState> membership, const Candidate& candidate,
    std::optional<StoredRow>& row_slot, std::optional<std::vector<uint8_t>>& record_slot,
    std::span<const std::optional<TraversalNodes>> frontiers, FilterScratch& scratch,
    BudgetMeter& meter);

}  // namespace zorvial::engine
