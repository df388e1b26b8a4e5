// Replay: the leaf of a branch under a Buffered. It yields copies (sharing the values) of the
// incoming table's rows that the context holds, from the first, then the end. Pulled with no
// table lent it fails with InvalidInput "a Replay ran with no incoming table lent to it".
#pragma once

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_replay();

}  // namespace zorvial::engine
