// Filter: passes the input rows whose predicate the host tests TRUE; FALSE and unknown drop the
// row and the next one is pulled. A test error drops the row and is returned.
#pragma once

#include <cstdint>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_filter(OperatorPtr input, uint32_t predicate);

}  // namespace zorvial::engine
