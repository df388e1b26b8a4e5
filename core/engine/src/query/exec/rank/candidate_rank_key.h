// The rank key of one admitted candidate under its query's order, computed from authoritative
// data: the posting, cell or distance the driver walked when it belongs to the order's own
// index, otherwise the candidate's row, text postings or stored vector.
//
// By order:
//   EntityId           EntityId
//   Scalar             Scalar: the walk's posting key of the order's index, else the key the
//                      index holds for the row's field value
//   ExactVector        Distance from the stored vector; Missing for a row without one
//   Bm25               Distance holding the BM25 score; no score drops the candidate
//   Driver             the walk's own locator: EntityId, Scalar (posting key), Cell, GeomCell,
//                      ExternalKey (mapping key)
//   Distance           Distance in metres from the order's centre: the nearest walk's
//                      distance, else the point a point posting carried, else the row's point;
//                      a row without a point drops the candidate
//   Score              Distance holding the expression's value
//   Edge               Edge: the reaching edge's property when it is a finite number, else an
//                      absent Edge key
// A row decoded here for the key counts one row_decodes (saturating, never refused).
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/query_order.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// The Edge key of property `property` in the edge document `edge` (null: no edge): present
// only when the document is an object whose member of that name is a finite number.
RankKey edge_property_key(const EdgeDocument& edge, std::string_view property);

// The rank key of `candidate` under `order`, or none when the order drops it. `row_slot` and
// `record_slot` are the candidate's row slots (fetch_candidate's). Errors: the meter's;
// fetch_candidate's ("query candidate points to a missing entity" among them);
// read_declared_field's; scalar_key_for_row_value's; score_vector_candidate's;
// score_text_candidate's; evaluate_score's; read_indexed_point's; Corrupt "driver order lost
// its scalar posting key", "driver order lost its spatial cell", "driver order lost its
// geometry cell", "driver order lost its mapping key". Panics for an ApproximateVector order,
// which its shortlist ranks.
[[nodiscard]] QResult<std::optional<RankKey>> candidate_rank_key(
    Database& db, RowCursor& rows, const QueryOrder& order, const Candidate& candidate,
    std::optional<StoredRow>& row_slot, std::optional<std::vector<uint8_t>>& record_slot,
    FilterScratch& scratch, BudgetMeter& meter);

}  // namespace zorvial::engine
