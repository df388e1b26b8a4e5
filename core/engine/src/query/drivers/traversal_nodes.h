// TraversalNodes: the rows one traversal filter reached, as the graph traversal hands them to
// the Graph driver's opener and to the traversal tests of the other filters.
//
// (1) `reached` is ascending by collection, then sequence, without repeats.
// (2) `edges` is empty, or parallel to `reached`: the properties of the edge each row was
//     reached by (null where there is none).
#pragma once

#include <vector>

#include "engine/lib/ids.h"
#include "engine/query/cursors/candidate.h"

namespace zorvial::engine {

struct TraversalNodes {
  std::vector<EntityId> reached;
  std::vector<EdgeDocument> edges;
};

}  // namespace zorvial::engine
