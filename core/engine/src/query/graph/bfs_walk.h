// The depth loop of a bounded breadth-first search over a graph's edge records, from one start
// node, over the edges of one context (and, when given, one edge type): the query layer's
// traversal filters (graph_driver.h) and the GQL runtime's Reach both walk it, each with its
// own request.
//
// Level loop: visited is the sorted list of every node reached so far, the start included; the
// frontier is the last level's nodes, ascending. Each level expands every frontier node in
// frontier order (outgoing, incoming, or outgoing then incoming) into one NodeBfs whose limit
// is what the visited bound leaves, keeps each node's first arrival, charges graph_visited for
// its nodes, merges them into visited and, from the minimum hops on, appends them to the
// results. A node is visited once, at the first level that reaches it, so a node first reached
// below the minimum hops is never a result, and the start is never a result again. The loop
// stops after the maximum hops or at the first level that reaches nothing new.
//
// Bounds, all refusals, never a cut-short answer: at most 64 hops; the visited bound (1 to
// 65,536 nodes, the start included); the edge work bound (1 to 1,000,000 adjacency entries);
// the result bound (0 to 65,536 nodes); the meter throughout (one step per level twice, one per
// frontier node, one per adjacency read).
//
// Everything but the result lives for one walk and is released on every exit.
#pragma once

#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/graph/node_bfs.h"
#include "core/engine/src/query/model/query_filter.h"

namespace zorvial::engine {

// What one walk reads: the settings (start, context, edge type, hops, bounds, direction, and
// whether a minimum of 0 hops reports the start), the conditions on a crossed edge's stored
// properties and the tests of a reached node, and whether each result keeps the edge that first
// reached it. The spans are borrowed for the walk.
struct BfsWalkRequest {
  TraversalSettings settings;
  std::span<const EdgeCondition> edge_conditions;
  std::span<const NodePredicate> node_predicates;
  bool record_arrivals = false;
};

// A node the walk reached, with its first arrival when the request records them (null for the
// start).
struct BfsReached {
  EntityId node;
  BfsArrivalRef arrival;
};

// The nodes the walk reaches between the minimum and maximum hops, ascending by collection, then
// sequence. When no adjacency entry was examined (no edge at all, or 0 maximum hops), the start
// row must exist: one step and one primary read. REQUIRES: the request's set-backed node
// predicates are built; `meter` is the statement's.
// Errors: validate_bfs_bounds'; expand_level's; BudgetExceeded graph_visited, primary_reads;
// InvalidInput "BFS visited limit exceeded", "BFS result limit exceeded"; NotFound "graph
// endpoint"; Failed, Kernel from the start row's read; the meter's.
[[nodiscard]] QResult<std::vector<BfsReached>> walk_bfs(Database& db, const BfsWalkRequest& request,
                                                        BudgetMeter& meter);

}  // namespace zorvial::engine
