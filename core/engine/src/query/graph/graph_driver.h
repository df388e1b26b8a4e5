// This folder: graph traversal inside queries: the graph driver's walk of traversal filters (this
// file); the depth loop of a bounded breadth-first search (bfs_walk.h), which the GQL runtime's
// Reach walks too; the expansion of one node's edges in that search (graph_expansion.h) under
// the edge property predicates (edge_predicates.h) and the node predicates
// (node_predicate_set.h); and the next level of a search (node_bfs.h). The rows a traversal
// reached are query/model/traversal_nodes.h.
//
// The graph driver's walk: each traversal filter's bounded breadth-first search over the edge
// records (bfs_walk.h), from its start row over edges of one context (and, when given, one
// type), giving the rows it reached between its minimum and maximum hops as TraversalNodes. It
// runs before ranking on every page that drives candidates, and for the aggregate executors.
//
// Bounds, all refusals, never a cut-short answer: at most 64 hops; the visited bound (1 to
// 65,536 rows, the start included); the edge work bound (1 to 1,000,000 adjacency entries);
// the result bound (0 to 65,536 rows); the statement's meter throughout.
#pragma once

#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/traversal_nodes.h"

namespace zorvial::engine {

// The graph header that bounds the traversal's edges, once its settings are checked.
// Errors: InvalidInput "invalid BFS depth/work/result bounds" (unless min hops <= max hops <=
// 64, 1 <= visited bound <= 65,536, 1 <= edge work bound <= 1,000,000 and result bound <=
// 65,536); read_graph_header's; InvalidInput "unknown graph context or edge type" (a context
// not below the context allocator, an edge type of 0 or not below the edge-type allocator).
[[nodiscard]] QResult<GraphHeader> validate_bfs_bounds(Database& db,
                                                       const TraversalSettings& settings);

// The rows `traversal` reaches, ascending by collection, then sequence; with the properties of
// the edge each was first reached by when `record_arrivals` is set (null for the start row).
// When no adjacency entry was examined, the start row must exist (one primary read).
// REQUIRES: the traversal's set-backed node predicates are built.
// Errors: validate_bfs_bounds'; expand_level's; BudgetExceeded graph_visited, primary_reads;
// InvalidInput "BFS visited limit exceeded", "BFS result limit exceeded"; NotFound "graph
// endpoint"; Failed, Kernel from the start row's read; the meter's.
[[nodiscard]] QResult<TraversalNodes> walk_traversal(Database& db,
                                                     const QueryFilter::Traversal& traversal,
                                                     bool record_arrivals, BudgetMeter& meter);

// walk_traversal for every traversal filter, in filter order, each result at the filter's own
// position. A position at or past the filter count is a broken invariant (a panic).
// Errors: the first failing walk's; the results walked so far are released.
[[nodiscard]] QResult<TraversalFrontiers> walk_traversals(Database& db,
                                                          std::span<const QueryFilter> filters,
                                                          bool record_arrivals, BudgetMeter& meter);

}  // namespace zorvial::engine
