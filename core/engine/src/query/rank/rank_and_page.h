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

#include "engine/lib/error.h"
#include "engine/query/budget/budget.h"
#include "engine/query/candidate_filter.h"
#include "engine/query/drivers/traversal_nodes.h"
#include "engine/query/page/query_page.h"
#include "engine/query/plan/prepared_query.h"
#include "engine/query/rank/rank_key.h"
#include "engine/query/ring_search.h"
#include "engine/query/walk_order.h"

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
