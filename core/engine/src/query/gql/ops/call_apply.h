// CallApply (CALL { ... }): each row the body gives for an outer row extends a copy of that row,
// the body's values written into the output slots in column order (one binding_rows charged per
// row made). An outer row whose body gives nothing produces nothing. The body is opened per
// outer row and closed at its end, so each outer row runs a fresh tree from the plan (a Sort,
// Page or Aggregate in it starts afresh) and what a closed tree still held is given back before
// the next outer row is pulled.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/query/gql/ops/apply_inner_side.h"
#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

// `output_slots` must outlive the operator. REQUIRES: as many output slots as the body's rows
// have, each inside the outer rows.
OperatorPtr make_call_apply(OperatorPtr outer, ApplyInnerSide inner,
                            std::span<const uint16_t> output_slots);

}  // namespace zorvial::engine
