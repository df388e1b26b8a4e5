// Unnest (FOR x IN list): for each input row, the row once per element of the list its
// expression gives, with the element in the slot.
#pragma once

#include <cstdint>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_unnest(OperatorPtr input, uint32_t list_expression, uint16_t slot);

}  // namespace zorvial::engine
