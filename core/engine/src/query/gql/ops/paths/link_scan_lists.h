// The edge scans of each link of a path automaton, derived once when a search is built.
#pragma once

#include <vector>

#include "core/engine/src/query/gql/ops/expand.h"
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"

namespace zorvial::engine {

// One list per link, indexed by link: a SameNode link's is empty; an edge link's is the
// edge_scans of its direction and edge types (outgoing before incoming, then the types in list
// order; one untyped entry without a type list).
std::vector<std::vector<LinkScan>> link_scan_lists(const PathAutomaton& automaton);

}  // namespace zorvial::engine
