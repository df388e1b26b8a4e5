// Seed: starts a graph pattern. For each input row it finds the nodes the pattern's first node
// position may take (by key, from an index query, the node bound earlier, or a scan of the
// listed collections) and yields the row with each node in the seed's slot.
#pragma once

#include <cstdint>

#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// `source` must outlive the operator.
OperatorPtr make_seed(OperatorPtr input, const SeedSource& source, uint16_t slot);

}  // namespace zorvial::engine
