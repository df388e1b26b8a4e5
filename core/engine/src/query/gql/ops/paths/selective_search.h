// The selective path search: a PathSearch whose pattern carries ANY, ANY SHORTEST or ANY
// CHEAPEST. For each input row it yields one path to every distinct end node the automaton
// accepts from the row's start node: under ANY and ANY SHORTEST (one operator) one with the
// fewest edges, the first discovered breadth first; under ANY CHEAPEST one with the least total
// COST, then the fewest edges.
//
// It searches over states (node, position, iteration and the bindings that tell two partial
// paths apart), keeps one record per state with an arc to its predecessor, and rebuilds a path
// from the arcs only for the rows it yields. Every record is held against predecessor_arcs and
// every queued item against queue_entries; past either cap the search fails, never short.
//
// Run-time errors: InvalidInput for a start slot holding a value that is not a node (a Null
// start yields nothing for its row), and under ANY CHEAPEST for a COST that is not a positive,
// finite number or that makes a path's total overflow; BudgetExceeded for path_states,
// graph_edges, binding_rows, queue_entries, predecessor_arcs and list_bytes; the errors of the
// input, the host and the edge reads unchanged. A failed search gives back what it holds.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// Builds the search over `input`, whose rows hold the start node in node.start_slot. `node`
// must outlive the operator, and its automaton must have passed check_path_automaton.
// REQUIRES: node.selector is 1, 2 or 3.
// Errors: InvalidInput "ANY CHEAPEST takes one COST: its pattern must cross exactly one edge
// step, and bind that edge" when, under ANY CHEAPEST, the first link that crosses an edge has
// no slot, or a later link crosses an edge too, or none does.
[[nodiscard]] Result<OperatorPtr> make_selective_search(OperatorPtr input,
                                                        const PathSearchNode& node);

}  // namespace zorvial::engine
