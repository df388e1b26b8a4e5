/*
 * Turns one node of the current level into arrivals for the next. expand_level walks the node's
 * adjacency once and settles an edge on the spot when its properties are at hand or not needed;
 * other edges are parked for a second pass over their primary records. Edges whose properties are
 * needed go through admit_edge in either pass. The caller's edge_work counter and next level are
 * updated in place, so they carry over from one call to the next.
 */
#include "core/engine/src/query/graph/graph_expansion.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/adjacency.h"

namespace zorvial::engine {

namespace {

// An edge met on a reverse record while properties are needed.
struct PendingEdge {
  EdgeKey edge;
  uint64_t edge_id = 0;
  EntityId neighbour;
};

// One unit of edge work: the counter rises even when the edge is refused.
QResult<void> count_edge_work(uint64_t& edge_work, uint64_t limit) {
  // At the maximum the increment below would wrap the counter to 0 and open the limit again.
  if (edge_work == std::numeric_limits<uint64_t>::max())
    return std::unexpected(Error::invalid_input("BFS edge work overflow"));
  // The value before the increment decides: with a limit of 3, the calls that find 0, 1 and 2
  // pass, and the fourth finds 3 and fails, leaving the counter at 4.
  const uint64_t before = edge_work++;
  if (before >= limit) return std::unexpected(Error::invalid_input("BFS edge work limit exceeded"));
  return {};
}

bool is_visited(std::span<const EntityId> visited, EntityId node) {
  return std::binary_search(visited.begin(), visited.end(), node);
}

}  // namespace

QResult<void> admit_edge(const BfsEdgeSpec& spec, JsonValue properties, const EdgeKey& edge,
                         uint64_t edge_id, EntityId neighbour, NodeBfs& next,
                         NodePredicateSet& predicates) {
  // A refused edge returns success with nothing recorded. The property test works on decoded data
  // alone, so it goes ahead of the node predicates, which may probe an index.
  if (!edge_properties_match(properties, spec.edge_predicates)) return {};
  if (!ZV_TRY(predicates.contains(neighbour))) return {};
  BfsArrivalRef arrival;
  if (spec.record_arrivals)
    arrival = std::make_shared<const BfsArrival>(
        BfsArrival{std::make_shared<const JsonValue>(std::move(properties)), edge, edge_id});
  ZV_TRY(next.visit(neighbour, std::move(arrival)));
  return {};
}

QResult<void> expand_level(const BfsEdgeSpec& spec, Database& db, EntityId node, uint8_t direction,
                           std::span<const EntityId> visited, NodeBfs& next, uint64_t& edge_work,
                           NodePredicateSet& predicates) {
  BudgetMeter& meter = predicates.meter();
  const bool needs_properties = spec.needs_properties();
  std::vector<PendingEdge> pending;
  {
    AdjacencyCursor cursor = ZV_TRY(AdjacencyCursor::open(db, spec.dictionary_bounds, node,
                                                          direction, spec.context, spec.edge_type));
    while (true) {
      std::optional<AdjacencyRecord> record = ZV_TRY(cursor.next());
      ZV_TRY(meter.charge(BudgetResource::GraphEdges, 1));
      if (!record) break;
      ZV_TRY(count_edge_work(edge_work, spec.edge_work_limit));
      EdgeView view = ZV_TRY(cursor.current(*record));
      // This drops only nodes in the caller's visited list. A far end already recorded in the next
      // level passes on, and NodeBfs folds the repeat.
      if (is_visited(visited, view.far)) continue;
      if (!needs_properties) {
        if (ZV_TRY(predicates.contains(view.far))) ZV_TRY(next.visit(view.far, nullptr));
        continue;
      }
      if (!view.properties) {
        pending.push_back(PendingEdge{view.edge, view.edge_id, view.far});
        continue;
      }
      JsonValue properties = ZV_TRY(decode_edge_properties(*view.properties));
      ZV_TRY(admit_edge(spec, std::move(properties), view.edge, view.edge_id, view.far, next,
                        predicates));
    }
  }
  // Three unvisited incoming edges with properties needed cost 4 units of graph_edges in the first
  // pass, its end read included, and 3 more here; their edge work is 3 + 3 = 6.
  for (const PendingEdge& edge : pending) {
    ZV_TRY(meter.step());
    ZV_TRY(count_edge_work(edge_work, spec.edge_work_limit));
    ZV_TRY(meter.charge(BudgetResource::GraphEdges, 1));
    std::vector<uint8_t> stored = ZV_TRY(read_primary_edge(db, edge.edge, edge.edge_id));
    JsonValue properties = ZV_TRY(decode_edge_properties(kernel::Bytes(stored)));
    ZV_TRY(admit_edge(spec, std::move(properties), edge.edge, edge.edge_id, edge.neighbour, next,
                      predicates));
  }
  return {};
}

}  // namespace zorvial::engine
