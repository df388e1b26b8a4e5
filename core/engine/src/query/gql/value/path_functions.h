// The node and edge lists of a path value, each allocated once at its final size.
#pragma once

#include <vector>

#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine {

// The len + 1 nodes in path order, the start first.
std::vector<EntityId> path_nodes(const PathRef& path);
// The len edges in path order, each sharing its bag; a bare start gives none.
std::vector<EdgeRef> path_edges(const PathRef& path);

}  // namespace zorvial::engine
