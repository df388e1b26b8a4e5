/*
 * Unrolls a path value, held as a chain of steps linked from the last one back to the start, into
 * flat vectors of node ids and edges.
 */
#include "core/engine/src/query/gql/value/path_functions.h"

#include <algorithm>

namespace zorvial::engine {

std::vector<EntityId> path_nodes(const PathRef& path) {
  std::vector<EntityId> nodes;
  nodes.reserve(static_cast<size_t>(path.last->len()) + 1);
  const Step* step = path.last.get();
  for (;;) {
    nodes.push_back(step->node().id);
    if (step->is_start()) break;
    step = step->parent().get();
  }
  // The walk meets the last node first, so path order needs the reversal.
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

std::vector<EdgeRef> path_edges(const PathRef& path) {
  const Step::Collected collected = Step::collect_path(*path.last);
  std::vector<EdgeRef> edges;
  edges.reserve(collected.steps.size());
  for (const auto& [edge, forward] : collected.steps) edges.push_back(*edge);
  return edges;
}

}  // namespace zorvial::engine
