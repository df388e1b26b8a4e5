/*
 * Runs one bounded breadth-first walk for Reach: the walk's settings and the fixed bounds go into
 * a request for walk_bfs, and just the node of each entry reached is kept, in the order delivered.
 */
#include "core/engine/src/query/gql/ops/reach/reach_walk.h"

#include "core/engine/src/query/graph/bfs_walk.h"

namespace zorvial::engine {

QResult<std::vector<EntityId>> walk_reach(Database& db, const ReachWalk& walk, BudgetMeter& meter) {
  BfsWalkRequest request;
  request.settings.start = walk.start;
  request.settings.context = walk.context;
  request.settings.edge_type = walk.edge_type;
  request.settings.direction = walk.direction;
  request.settings.min_hops = walk.min_hops;
  request.settings.max_hops = walk.max_hops;
  request.settings.max_visited = kReachVisitedBound;
  request.settings.max_edge_work = kReachEdgeWorkBound;
  request.settings.max_results = kReachResultBound;
  // Fixed, so min_hops alone decides about the start: with hops 1 to 3, its depth 0 lies below the
  // range.
  request.settings.include_start = 1;
  const std::vector<BfsReached> reached = ZV_TRY(walk_bfs(db, request, meter));
  std::vector<EntityId> ends;
  ends.reserve(reached.size());
  for (const BfsReached& entry : reached) ends.push_back(entry.node);
  return ends;
}

}  // namespace zorvial::engine
