// The walk under Reach: the node breadth-first search from one start node over the edges of one
// graph context, every node once at its first depth, with the bounds Reach fixes (65,536
// distinct nodes with the start, 65,536 ends, 1,000,000 edge records examined, 64 hops). It
// tests no edge or node predicate and keeps no reaching edge. The depth loop is the one the
// query layer's traversal filters walk (query/graph/bfs_walk.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

inline constexpr uint64_t kReachVisitedBound = 65536;
inline constexpr uint64_t kReachEdgeWorkBound = 1000000;
inline constexpr uint64_t kReachResultBound = 65536;

// One walk: from `start` over the edges of `context` (of `edge_type` only, when given) in
// `direction` (0 outgoing, 1 incoming, 2 outgoing then incoming for each node), reporting the
// nodes first reached at depths `min_hops` to `max_hops`; the start itself only with 0 hops.
struct ReachWalk {
  EntityId start;
  GraphContextId context;
  std::optional<EdgeTypeId> edge_type;
  uint8_t direction = 0;
  uint32_t min_hops = 0;
  uint32_t max_hops = 0;
};

// The nodes the walk reaches, ascending by collection, then sequence. When it examined no edge
// record, the start's row is read once (one primary read). `meter` is the page's, which polls
// the statement's interrupt.
// Errors: InvalidInput "invalid BFS depth/work/result bounds" (hops outside 0 <= min <= max <=
// 64), "unknown graph context or edge type", "BFS visited limit exceeded", "BFS result limit
// exceeded", "BFS edge work limit exceeded" (a direction code above 2 walks no edge); NotFound
// "graph endpoint" (the start's row is missing); BudgetExceeded graph_edges, graph_visited,
// primary_reads; Failed, Kernel and Corrupt from the reads; the meter's Cancelled and deadline.
[[nodiscard]] QResult<std::vector<EntityId>> walk_reach(Database& db, const ReachWalk& walk,
                                                        BudgetMeter& meter);

}  // namespace zorvial::engine
