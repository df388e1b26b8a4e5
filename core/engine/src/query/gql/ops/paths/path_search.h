// PathSearch: for each input row, the paths its automaton accepts from the start node the row
// holds in the start slot. Without a selector it yields one row per path (the enumerating
// search, depth first, in a fixed order); ANY, ANY SHORTEST and ANY CHEAPEST go to the
// selective search (selective_search.h).
//
// The enumerating search walks explicit frames, never the call stack, so a path of any length
// runs on a small stack. Every frame and every buffered edge holds one queue_entries, each
// arrival charges path_states, each edge read graph_edges and each produced row binding_rows;
// when two repeats can run a variable number of times the rows already produced are kept (held
// as sort_bytes) to drop a repeated one. Errors of the input, the host, the edge reads and the
// budget are answered unchanged, and the operator is not pulled again after one.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// The search over `input`, whose rows hold the start node in node.start_slot. `node` must
// outlive the operator and its automaton must have passed check_path_automaton. Errors: the
// selective search's build errors (selectors 1 to 3).
[[nodiscard]] Result<OperatorPtr> make_path_search(OperatorPtr input, const PathSearchNode& node);

}  // namespace zorvial::engine
