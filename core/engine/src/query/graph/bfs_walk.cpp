/*
 * Runs a breadth-first walk level by level and returns the reached nodes sorted by id. The bounds
 * are validated first, because the loop's arithmetic depends on them. Each level then fills a
 * fresh NodeBfs from the frontier, and its entries become the next frontier, grow the visited list
 * and, once deep enough, join the results. The meter and the edge work count run through the whole
 * walk, and any error ends it without a partial result.
 */
#include "core/engine/src/query/graph/bfs_walk.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/query/graph/graph_driver.h"
#include "core/engine/src/query/graph/graph_expansion.h"
#include "core/engine/src/query/graph/node_predicate_set.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

namespace {

Error bfs_result_limit_exceeded() { return Error::invalid_input("BFS result limit exceeded"); }

// The directions a direction code expands: outgoing, incoming, or both in that order; nothing
// for any other code.
std::span<const uint8_t> bfs_directions_of(uint8_t code) {
  // Static storage keeps the returned spans valid after the call; the one-way cases are views of
  // the same array. An unknown code gives an empty span, so the first level reaches nothing and
  // the start row is checked instead.
  static constexpr std::array<uint8_t, 2> kBoth{kOutgoing, kIncoming};
  switch (code) {
    case 0:
      return std::span(kBoth).first(1);
    case 1:
      return std::span(kBoth).last(1);
    case 2:
      return kBoth;
    default:
      return {};
  }
}

// The start row's existence, when the walk examined no edge that would have shown it.
QResult<void> check_bfs_start_row(Database& db, EntityId start, BudgetMeter& meter) {
  // The budget is charged before the read, so an exhausted budget stops the walk without touching
  // the row.
  ZV_TRY(meter.step());
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  const std::vector<uint8_t> key = entity_key(start);
  auto found = ZV_TRY(tx_get(db, kernel::Bytes(key)));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::unexpected(Error::not_found("graph endpoint"));
  return {};
}

}  // namespace

QResult<std::vector<BfsReached>> walk_bfs(Database& db, const BfsWalkRequest& request,
                                          BudgetMeter& meter) {
  const TraversalSettings& settings = request.settings;
  BfsEdgeSpec spec;
  // This must come first: it guarantees a visited bound of at least 1, which the start node uses
  // up.
  spec.dictionary_bounds = ZV_TRY(validate_bfs_bounds(db, settings));
  spec.edge_predicates = compile_edge_predicates(request.edge_conditions);
  spec.context = settings.context;
  spec.edge_type = settings.edge_type;
  spec.edge_work_limit = settings.max_edge_work;
  spec.record_arrivals = request.record_arrivals;

  ZV_TRY(meter.step());
  ZV_TRY(meter.charge(BudgetResource::GraphVisited, 1));
  std::vector<EntityId> visited{settings.start};
  std::vector<EntityId> frontier{settings.start};
  std::vector<EntityId> scratch;
  std::vector<BfsReached> results;
  if (settings.include_start != 0 && settings.min_hops == 0) {
    if (settings.max_results == 0) return std::unexpected(bfs_result_limit_exceeded());
    results.push_back(BfsReached{settings.start, nullptr});
  }

  // Counts over all levels, not per level, and later tells whether any edge was examined.
  uint64_t edge_work = 0;
  NodePredicateSet predicates(db, request.node_predicates, meter);
  const std::span<const uint8_t> directions = bfs_directions_of(settings.direction);
  for (uint64_t level = 1; level <= settings.max_hops; ++level) {
    ZV_TRY(meter.step());
    // Cannot wrap below zero, as visited never exceeds its bound when a level begins. With a bound
    // of 100 and 40 nodes visited, the level has room for 60.
    NodeBfs next(settings.max_visited - visited.size());
    for (EntityId node : frontier) {
      ZV_TRY(meter.step());
      for (uint8_t direction : directions)
        ZV_TRY(expand_level(spec, db, node, direction, visited, next, edge_work, predicates));
    }
    next.compact();
    ZV_TRY(meter.step());
    std::vector<NodeBfs::Entry> entries = next.take_entries();
    const uint64_t reached = entries.size();
    ZV_TRY(meter.charge(BudgetResource::GraphVisited, reached));
    if (visited.size() + reached > settings.max_visited)
      return std::unexpected(Error::invalid_input("BFS visited limit exceeded"));
    frontier.clear();
    // The nodes are copied before the arrivals are moved out of the entries below, and the
    // refilled frontier is the run merged into visited.
    for (const NodeBfs::Entry& entry : entries) frontier.push_back(entry.node);
    merge_adjacency_runs(visited, frontier, scratch);
    if (level >= settings.min_hops) {
      // Checked before appending: with a bound of 10, 7 results and 4 new nodes make 11 and the
      // walk is refused.
      if (results.size() + reached > settings.max_results)
        return std::unexpected(bfs_result_limit_exceeded());
      for (NodeBfs::Entry& entry : entries)
        results.push_back(BfsReached{entry.node, std::move(entry.arrival)});
    }
    if (reached == 0) break;
  }
  if (settings.max_hops == 0 || edge_work == 0)
    ZV_TRY(check_bfs_start_row(db, settings.start, meter));

  // Results arrive level by level, so they are not sorted overall: levels {5, 9} and {2} must
  // become 2, 5, 9. No node appears twice, so the sort needs no tie-break.
  std::sort(results.begin(), results.end(),
            [](const BfsReached& a, const BfsReached& b) { return a.node < b.node; });
  return results;
}

}  // namespace zorvial::engine
