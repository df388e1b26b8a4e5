// OptionalApply (OPTIONAL MATCH): for each outer row, the rows its inner side gives from it, or,
// when it gives none, the outer row once with the null slots set to Null (charging one
// binding_rows for that row). The inner operator is built once and pulled again after each end;
// its Argument leaf hands on the outer row lent for it (a copy, dropping any row still lent).
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

// `null_slots` must outlive the operator. REQUIRES: every null slot lies inside the outer rows.
OperatorPtr make_optional_apply(OperatorPtr outer, OperatorPtr inner,
                                std::span<const uint16_t> null_slots);

}  // namespace zorvial::engine
