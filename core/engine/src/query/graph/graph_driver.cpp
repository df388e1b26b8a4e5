#include "core/engine/src/query/graph/graph_driver.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/query/graph/graph_expansion.h"
#include "core/engine/src/query/graph/node_predicate_set.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kMaxBfsHops = 64;
constexpr uint64_t kMaxBfsVisited = 65536;
constexpr uint64_t kMaxBfsEdgeWork = 1000000;
constexpr uint64_t kMaxBfsResults = 65536;

struct Reached {
  EntityId node;
  BfsArrivalRef arrival;
};

Error result_limit_exceeded() { return Error::invalid_input("BFS result limit exceeded"); }

// The directions a traversal's direction code expands: outgoing, incoming, or both in that
// order; nothing for any other code.
std::span<const uint8_t> directions_of(uint8_t code) {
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

// The start row's existence, when the search examined no edge that would have shown it.
QResult<void> check_start_row(Database& db, EntityId start, BudgetMeter& meter) {
  ZV_TRY(meter.step());
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  const std::vector<uint8_t> key = entity_key(start);
  auto found = ZV_TRY(tx_get(db, kernel::Bytes(key)));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::unexpected(Error::not_found("graph endpoint"));
  return {};
}

}  // namespace

QResult<GraphHeader> validate_bfs_bounds(Database& db, const TraversalSettings& settings) {
  const bool bounded = settings.min_hops <= settings.max_hops && settings.max_hops <= kMaxBfsHops &&
                       settings.max_visited >= 1 && settings.max_visited <= kMaxBfsVisited &&
                       settings.max_edge_work >= 1 && settings.max_edge_work <= kMaxBfsEdgeWork &&
                       settings.max_results <= kMaxBfsResults;
  if (!bounded)
    return std::unexpected(Error::invalid_input("invalid BFS depth/work/result bounds"));
  const GraphHeader header = ZV_TRY(read_graph_header(db));
  const bool known_type =
      !settings.edge_type ||
      (settings.edge_type->value != 0 && settings.edge_type->value < header.edge_type_allocator);
  if (settings.context.value >= header.context_allocator || !known_type)
    return std::unexpected(Error::invalid_input("unknown graph context or edge type"));
  return header;
}

QResult<TraversalNodes> walk_traversal(Database& db, const QueryFilter::Traversal& traversal,
                                       bool record_arrivals, BudgetMeter& meter) {
  const TraversalSettings& settings = traversal.settings;
  BfsEdgeSpec spec;
  spec.dictionary_bounds = ZV_TRY(validate_bfs_bounds(db, settings));
  spec.edge_predicates = compile_edge_predicates(traversal.edge_conditions);
  spec.context = settings.context;
  spec.edge_type = settings.edge_type;
  spec.edge_work_limit = settings.max_edge_work;
  spec.record_arrivals = record_arrivals;

  ZV_TRY(meter.step());
  ZV_TRY(meter.charge(BudgetResource::GraphVisited, 1));
  std::vector<EntityId> visited{settings.start};
  std::vector<EntityId> frontier{settings.start};
  std::vector<EntityId> scratch;
  std::vector<Reached> results;
  if (settings.include_start != 0 && settings.min_hops == 0) {
    if (settings.max_results == 0) return std::unexpected(result_limit_exceeded());
    results.push_back(Reached{settings.start, nullptr});
  }

  uint64_t edge_work = 0;
  NodePredicateSet predicates(db, traversal.node_predicates, meter);
  const std::span<const uint8_t> directions = directions_of(settings.direction);
  for (uint64_t level = 1; level <= settings.max_hops; ++level) {
    ZV_TRY(meter.step());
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
    for (const NodeBfs::Entry& entry : entries) frontier.push_back(entry.node);
    merge_adjacency_runs(visited, frontier, scratch);
    if (level >= settings.min_hops) {
      if (results.size() + reached > settings.max_results)
        return std::unexpected(result_limit_exceeded());
      for (NodeBfs::Entry& entry : entries)
        results.push_back(Reached{entry.node, std::move(entry.arrival)});
    }
    if (reached == 0) break;
  }
  if (settings.max_hops == 0 || edge_work == 0) ZV_TRY(check_start_row(db, settings.start, meter));

  std::sort(results.begin(), results.end(),
            [](const Reached& a, const Reached& b) { return a.node < b.node; });
  TraversalNodes nodes;
  nodes.reached.reserve(results.size());
  for (const Reached& row : results) nodes.reached.push_back(row.node);
  if (record_arrivals) {
    nodes.edges.reserve(results.size());
    for (const Reached& row : results)
      nodes.edges.push_back(row.arrival ? row.arrival->properties : nullptr);
  }
  return nodes;
}

QResult<TraversalFrontiers> walk_traversals(Database& db, std::span<const QueryFilter> filters,
                                            bool record_arrivals, BudgetMeter& meter) {
  TraversalFrontiers frontiers(filters.size());
  for (const QueryFilter& filter : filters) {
    if (filter.kind() != QueryFilter::Kind::Traversal) continue;
    const QueryFilter::Traversal& traversal = filter.as_traversal();
    ZV_ASSERT(traversal.position < filters.size(),
              "internal error: entered unreachable code: a traversal's frontier slot ",
              traversal.position, " lies past the ", filters.size(), " filters");
    frontiers[traversal.position] = ZV_TRY(walk_traversal(db, traversal, record_arrivals, meter));
  }
  return frontiers;
}

}  // namespace zorvial::engine
