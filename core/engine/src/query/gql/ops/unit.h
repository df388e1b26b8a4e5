// Unit: the leaf of a plan's first part. Its first call yields one row of `width` Nulls; every
// later call answers the end. It holds no memory.
#pragma once

#include <cstdint>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_unit(uint16_t width);

}  // namespace zorvial::engine
