/*
 * Gathers what the ranking needs, runs it and settles which state of the ring search the query
 * keeps. Traversals are walked first, then the resume key is copied and the ring search taken out
 * of the query for the length of the ranking.
 */
#include "core/engine/src/query/exec/run/ranked_page.h"

#include <optional>
#include <utility>

#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/access/walk_order.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/graph/graph_driver.h"

namespace zorvial::engine {

bool ranks_descending(const QueryOrder& order) {
  switch (order.kind()) {
    case QueryOrder::Kind::Scalar:
      return std::get<QueryOrder::Scalar>(order.data).descending;
    case QueryOrder::Kind::Score:
      return std::get<QueryOrder::Score>(order.data).descending;
    case QueryOrder::Kind::Edge:
      return std::get<QueryOrder::Edge>(order.data).descending;
    case QueryOrder::Kind::Bm25:
      return true;
    default:
      return false;
  }
}

QResult<QueryPage> run_ranked_page(PreparedQuery& query, const PageBounds& bounds,
                                   BudgetMeter& meter) {
  // Runs before the ring search is taken out, so an error returned here leaves query.nearest in
  // place.
  const TraversalFrontiers frontiers =
      ZV_TRY(walk_traversals(*query.context, query.filters, reads_crossed_edge(query), meter));
  const WalkOrder walk_order = order_walk_direction(query);
  std::optional<ResumeKey> resume;
  // The key is copied and not moved, so the page state still holds it if the ranking fails.
  if (walk_order != WalkOrder::kNotDelivered) resume = query.page.resume;

  // The ring walk moves on only with a page that succeeds: the ranking advances a copy.
  std::optional<RingSearch> taken = std::exchange(query.nearest, std::nullopt);
  // From here until the assignment after the ranking, query.nearest is empty; an early return in
  // between would lose the search.
  std::optional<RingSearch> working = taken;
  FilterScratch scratch;
  // The reserve follows the fetch bound and not the keep bound, so a final walk allowed to keep
  // 116,508 winners does not claim that room at the start.
  RankingInputs inputs{.query = query,
                       .keep_bound = bounds.keep_bound,
                       .meter = meter,
                       .descending = ranks_descending(query.order),
                       .take = bounds.page_size,
                       .walk_order = walk_order,
                       .frontiers = frontiers,
                       .work_shape = work_shape(query),
                       .resume = std::move(resume),
                       .scalar_descending = order_rides_scalar_driver(query),
                       .ring = working ? &*working : nullptr,
                       .winner_reserve = bounds.fetch_bound,
                       .scratch = scratch};
  QResult<QueryPage> page = rank_and_page(inputs);
  // The inputs point into `working`, so it is moved only once the ranking is over. For a query
  // without a ring search both optionals are empty, and it stays without one.
  query.nearest = page ? std::move(working) : std::move(taken);
  return page;
}

}  // namespace zorvial::engine
