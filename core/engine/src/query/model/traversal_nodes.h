// TraversalNodes: the rows one traversal filter reached, as the graph traversal hands them to
// the Graph driver's opener and to the traversal tests of the other filters.
//
// (1) `reached` is ascending by collection, then sequence, without repeats.
// (2) `edges` is empty, or parallel to `reached`: the properties of the edge each row was
//     reached by (null where there is none).
// A query's traversal results are TraversalFrontiers: one slot per filter position, present
// exactly at the traversal filters' positions; they live for one page.
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

struct TraversalNodes {
  std::vector<EntityId> reached;
  std::vector<EdgeDocument> edges;
};

using TraversalFrontiers = std::vector<std::optional<TraversalNodes>>;

}  // namespace zorvial::engine
