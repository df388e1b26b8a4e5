// This folder: ranked execution and page emission (the rank keys are query/model/rank_key.h, the
// planning of score expressions query/model/score_plan.h).
//   rank_and_page.h (this file): the ranked execution of one page; ranked_walk.h: its candidate
//     walk; candidate_rank_key.h: the rank key of a candidate; score_eval.h: the evaluation of
//     score expressions; vector_candidate_score.h: the exact vector distance of one candidate;
//     winners.h: the kept winners of a page, as a list or a bounded heap; page_emission.h: ranked
//     page emission with the carried winners;
//   vector_paths.h: the vector paths of a ranked page: the exact page walk (exact_vector_page.h)
//     with the rows without a vector (missing_vector_walk.h), the quantized and Vamana searches
//     (approximate_page.h) under their allowances (search_allowances.h), the filtered shortlist
//     (filtered_shortlist.h) and their winners (vector_winners.h), with the callbacks handed to the
//     vector walks (ranking_callbacks.h).
//
// Ranked execution: one page of a prepared query that has an order. The candidates of the
// query's driver (or, for the vector orders, of their own search paths) pass the residual
// filters, each admitted one is ranked by a key computed from stored data, the best are kept
// as winners, and page emission turns them into the page and the query's continuation state.
//
// Paths, decided at entry: the vector orders that their own searches serve
// (rank_vector_path, vector_paths.h); otherwise the driver is opened and walked
// (ranked_walk.h), an approximate order over another driver continuing with the filtered
// shortlist (vector_paths.h). Every path ends in page emission (page_emission.h).
//
// A page completes or fails whole: on an error the query's continuation state (its resume
// key, rows returned, carried winners and their source flag, the geometry walk's seen set) is
// exactly as before the call, so a retry returns the same page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/walk_order.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/query/model/ring_search.h"
#include "core/engine/src/query/model/traversal_nodes.h"

namespace zorvial::engine {

// What candidate driving hands one ranked page; everything is borrowed for the call.
struct RankingInputs {
  PreparedQuery& query;
  // The most winners the walk keeps: take, plus one lookahead winner when rows may follow the
  // page, raised for a final walk (walk_is_final) to carry winners for the next pages.
  uint64_t keep_bound = 0;
  BudgetMeter& meter;
  // The page's direction: the order's own for Scalar, Score and Edge; true for Bm25; false
  // for the others.
  bool descending = false;
  uint64_t take = 0;  // the most rows the page returns
  // order_walk_direction (walk_order.h): whether and how the driver walk delivers the order.
  WalkOrder walk_order = WalkOrder::kNotDelivered;
  // One slot per filter position: the rows each traversal filter reached.
  std::span<const std::optional<TraversalNodes>> frontiers;
  uint32_t work_shape = 0;          // work_shape (query_shape.h)
  std::optional<ResumeKey> resume;  // the query's resume key when walk_order is not kNotDelivered
  bool scalar_descending = false;   // order_rides_scalar_driver: the Scalar walk runs backwards
  RingSearch* ring = nullptr;       // the working copy of a Nearest driver's ring walk
  // take plus the lookahead winner, never raised: the reserve of the first winner push, the
  // batch bound and the size at which a driver-ordered walk stops.
  uint64_t winner_reserve = 0;
  FilterScratch& scratch;  // the residual filters' and text scoring's workspace
};

// One ranked page of `inputs.query`. Errors: those of the driver opening and walk, the
// filters, the rank keys (Corrupt "query driver crossed collection boundary", "missing scalar
// order key", "driver order lost its scalar posting key" / "spatial cell" / "geometry cell"
// / "mapping key", "query candidate points to a missing entity"), the vector paths, page
// assembly ("query winner is missing its entity", the output budget) and finish_page; the
// meter's Cancelled and BudgetExceeded.
[[nodiscard]] QResult<QueryPage> rank_and_page(RankingInputs& inputs);

}  // namespace zorvial::engine
