/*
 * Checks a traversal's settings and runs the walks that a query's filters ask for. walk_traversals
 * picks out the traversal filters and runs them one after another on a shared meter, and
 * walk_traversal reshapes each walk's rows into separate node and edge lists. The walk itself
 * calls back into validate_bfs_bounds, so callers here do not validate first.
 */
#include "core/engine/src/query/graph/graph_driver.h"

#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/query/graph/bfs_walk.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// All four maxima are inclusive.
constexpr uint64_t kMaxBfsHops = 64;
constexpr uint64_t kMaxBfsVisited = 65536;
constexpr uint64_t kMaxBfsEdgeWork = 1000000;
constexpr uint64_t kMaxBfsResults = 65536;

}  // namespace

QResult<GraphHeader> validate_bfs_bounds(Database& db, const TraversalSettings& settings) {
  // Plain number checks come before the header read, so bad bounds are refused without touching
  // the database. Zero maximum hops is accepted, but then the minimum must be zero too.
  const bool bounded = settings.min_hops <= settings.max_hops && settings.max_hops <= kMaxBfsHops &&
                       settings.max_visited >= 1 && settings.max_visited <= kMaxBfsVisited &&
                       settings.max_edge_work >= 1 && settings.max_edge_work <= kMaxBfsEdgeWork &&
                       settings.max_results <= kMaxBfsResults;
  if (!bounded)
    return std::unexpected(Error::invalid_input("invalid BFS depth/work/result bounds"));
  const GraphHeader header = ZV_TRY(read_graph_header(db));
  // Ids below the allocator count as known, and edge type 0 is refused: with an allocator of 5,
  // types 1 to 4 pass. An absent edge type passes as no restriction.
  const bool known_type =
      !settings.edge_type ||
      (settings.edge_type->value != 0 && settings.edge_type->value < header.edge_type_allocator);
  if (settings.context.value >= header.context_allocator || !known_type)
    return std::unexpected(Error::invalid_input("unknown graph context or edge type"));
  // Returned so that the walk can use the same header as its dictionary bounds.
  return header;
}

QResult<TraversalNodes> walk_traversal(Database& db, const QueryFilter::Traversal& traversal,
                                       bool record_arrivals, BudgetMeter& meter) {
  const BfsWalkRequest request{traversal.settings, traversal.edge_conditions,
                               traversal.node_predicates, record_arrivals};
  const std::vector<BfsReached> results = ZV_TRY(walk_bfs(db, request, meter));
  TraversalNodes nodes;
  nodes.reached.reserve(results.size());
  for (const BfsReached& row : results) nodes.reached.push_back(row.node);
  if (record_arrivals) {
    nodes.edges.reserve(results.size());
    for (const BfsReached& row : results)
      nodes.edges.push_back(row.arrival ? row.arrival->properties : nullptr);
  }
  return nodes;
}

QResult<TraversalFrontiers> walk_traversals(Database& db, std::span<const QueryFilter> filters,
                                            bool record_arrivals, BudgetMeter& meter) {
  // One slot per filter, so slots that no traversal fills stay empty.
  TraversalFrontiers frontiers(filters.size());
  for (const QueryFilter& filter : filters) {
    if (filter.kind() != QueryFilter::Kind::Traversal) continue;
    const QueryFilter::Traversal& traversal = filter.as_traversal();
    ZV_ASSERT(traversal.position < filters.size(),
              "internal error: entered unreachable code: a traversal's frontier slot ",
              traversal.position, " lies past the ", filters.size(), " filters");
    // The slot comes from the traversal's own position, not from the loop, which is why it is
    // checked first. An error in one walk discards the frontiers already gathered.
    frontiers[traversal.position] = ZV_TRY(walk_traversal(db, traversal, record_arrivals, meter));
  }
  return frontiers;
}

}  // namespace zorvial::engine
