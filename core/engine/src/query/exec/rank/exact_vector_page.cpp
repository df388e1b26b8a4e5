/*
 * Picks one of three starting points from the resume key and fills the page from there. A NoScore
 * key goes straight to the missing-vector walk; a first page or a Score key runs the exact scan,
 * and the walk then gets only the places the scan left free. Both stages charge the same meter.
 */
#include "core/engine/src/query/exec/rank/exact_vector_page.h"

#include <algorithm>

#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/index/vector/exact_vector_scan.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/exec/rank/missing_vector_walk.h"
#include "core/engine/src/query/exec/rank/ranking_callbacks.h"
#include "core/engine/src/query/exec/rank/search_allowances.h"

namespace zorvial::engine {

QResult<VectorWinners> exact_vector_winners(RankingInputs& inputs) {
  PreparedQuery& query = inputs.query;
  Database& db = *query.context;
  const auto& order = std::get<QueryOrder::ExactVector>(query.order.data);
  ZV_TRY(check_exact_vector_descriptor(order.index));
  const ResumeScore resume = ZV_TRY(resume_score(query));
  VectorWinners out;
  if (const auto* tail = std::get_if<ResumeScore::NoScore>(&resume.data)) {
    // Every row with a vector ranks before a Missing resume point.
    const std::vector<EntityId> missing = ZV_TRY(walk_missing_vectors(
        db, order.index.id, order.index.collection, EntityId{tail->collection, tail->sequence},
        inputs.keep_bound, inputs.meter));
    push_missing_winners(out.winners, missing, std::max<uint64_t>(missing.size(), 1));
    return out;
  }
  // Stays empty on a first page, which lets the scan start from the nearest row.
  std::optional<VectorCandidate> bound;
  if (const auto* score = std::get_if<ResumeScore::Score>(&resume.data))
    bound = VectorCandidate{EntityId{score->collection, score->sequence}, score->score};

  const uint64_t dimension = order.index.kind.dimension;
  SearchBudgetHook hook(inputs.meter, dimension, BudgetResource::VectorSidecars);
  const std::vector<VectorCandidate> scanned = ZV_TRY(hook.settle(exact_vector_scan(
      db, order.index, order.query, order.metric, order.norm_sq, inputs.keep_bound, bound,
      exact_scan_allowances(inputs.meter, dimension), hook)));

  std::vector<EntityId> missing;
  // With a keep_bound of 20 and 14 scanned rows, at most 6 missing rows are added. The size test
  // comes first, so a full page skips the absence check and the subtraction below cannot wrap.
  if (scanned.size() < inputs.keep_bound && ZV_TRY(vector_field_may_be_absent(db, order.index)))
    missing = ZV_TRY(walk_missing_vectors(db, order.index.id, order.index.collection, std::nullopt,
                                          inputs.keep_bound - scanned.size(), inputs.meter));
  const uint64_t reserve = std::max<uint64_t>(scanned.size() + missing.size(), 1);
  // The missing rows are pushed first although they rank last, so the page order has to come from
  // the keys and not from the order of the pushes.
  push_missing_winners(out.winners, missing, reserve);
  for (const VectorCandidate& candidate : scanned)
    out.winners.push(reserve, distance_winner(candidate));
  return out;
}

}  // namespace zorvial::engine
