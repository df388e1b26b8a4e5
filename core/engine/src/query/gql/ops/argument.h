// Argument: the leaf of an apply's inner side. Each call takes the row the apply lent in the
// context (leaving none) and yields it; with nothing lent it answers the end.
#pragma once

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_argument();

}  // namespace zorvial::engine
