// Expand: one hop of a graph pattern. For each input row it reads the edges of the node in the
// near slot and yields the row with each matching edge (in the edge slot, when there is one)
// and its far node; as ExpandInto, only the edges that reach the far node already bound.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// One adjacency range an Expand walks: a direction (0 outgoing, 1 incoming) and an edge type
// (absent: any type).
struct LinkScan {
  uint8_t direction = 0;
  std::optional<EdgeTypeId> edge_type;
};

// Direction by direction (outgoing then incoming for Either), one entry per listed type in
// list order, or one untyped entry when no type list is given; an empty list gives none.
std::vector<LinkScan> edge_scans(HopSpec::Direction direction,
                                 const std::optional<std::vector<EdgeTypeId>>& edge_types);

// `node` must outlive the operator. The first refill reads 1 edge when `inside_exists` (an
// ExistsApply stops at the first row), else 256.
OperatorPtr make_expand(OperatorPtr input, const ExpandNode& node, bool inside_exists);

}  // namespace zorvial::engine
