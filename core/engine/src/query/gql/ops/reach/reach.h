// Reach: a quantified path pattern answered by end node rather than by path. For each input row
// it reads the start node from the from slot, walks the node breadth-first search from it
// (reach_walk.h), keeps the ends that pass the end labels and the end predicate, and yields one
// copy of the input row per end, the end node written into the end slot when there is one.
//
// Rows come out grouped by input row, in input order, and within one input row ascending by the
// end's (collection, sequence). The labels and the end predicate test ends only after the walk;
// they never prune it. A Null start yields nothing; any other value but a node is refused.
//
// Held memory: one queue entry per pending end of the current row, given back as each end is
// taken (whether or not it passes the end predicate).
#pragma once

#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// `node` must outlive the operator. REQUIRES: build_operator's checks of a Reach passed (the
// slots lie in the input's rows, at most one edge type, hops 0 or 1 to at most 64).
OperatorPtr make_reach(OperatorPtr input, const ReachNode& node);

}  // namespace zorvial::engine
