// Score evaluation: the value of a planned ranking expression (rank/score_plan.h) for one
// candidate, which ranking turns into the candidate's score rank key.
//
// Each leaf takes its value from the cheapest source at hand: what the candidate's walk
// carries (the scalar posting key, the point of a point posting or of the nearest walk, the
// term frequencies of a text walk), else the candidate's postings, row or vector.
// (1) Every leaf yields a number when the candidate has no value for it: a missing or null
//     scalar and an unmatched text query 0.0, a missing vector minus infinity, a missing point
//     plus infinity. Errors are damage, budget refusals and cancellation only.
// (2) The row is read and decoded at most once per candidate, into the row slot that the
//     candidate's other stages share; a leaf that fills the slot counts one row_decodes.
// (3) Arithmetic is IEEE double arithmetic, left operand first; a right operand is never
//     evaluated after its left one failed. Dividing by 0.0 or -0.0 gives NaN whatever the
//     dividend; Negate flips the sign bit. The result is used as computed: no clamping, no
//     NaN filtering.
// Nothing is written; the candidate's row slots, the scratch and the meter change.
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/filter/text_candidate_score.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/score_plan.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// The value of `score` for `candidate`. `row_slot` and `record_slot` are the candidate's row
// slots (fetch_candidate's), `scratch` the page's text workspace. Per leaf:
//   Constant        its value
//   Scalar          score_value_from_key of the walk's posting key of the leaf's index, else
//                   of the key the index would hold for the row's field
//   TextMatchScore  score_text_candidate's score, 0.0 without one
//   TextQueryScore  the mean over the query's groups of the best weight among the group's terms
//                   that the row holds (a text_postings charge per term and a posting read,
//                   unless the walk's frequencies apply), 0.0 as soon as a group has none
//   VectorDistance  minus score_vector_candidate's distance, or minus its square root when the
//                   leaf asks for it; minus infinity for none or NaN
//   Distance        geodesic metres from the centre to the point the walk carries for the
//                   leaf's index, else to the row's point; plus infinity without a point
// Errors: the meter's (Cancelled, BudgetExceeded); fetch_candidate's ("query candidate points
// to a missing entity" among them); read_declared_field's; scalar_key_for_row_value's and
// score_value_from_key's ("score scalar is not numeric" among them); score_text_candidate's;
// Corrupt "prepared text query exceeds its term bound"; read_term_posting's;
// score_vector_candidate's; read_indexed_point's.
[[nodiscard]] QResult<double> evaluate_score(Database& db, RowCursor& rows,
                                             const PreparedScore& score, const Candidate& candidate,
                                             std::optional<StoredRow>& row_slot,
                                             std::optional<std::vector<uint8_t>>& record_slot,
                                             TextScoreScratch& scratch, BudgetMeter& meter);

}  // namespace zorvial::engine
