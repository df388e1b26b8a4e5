#include "core/engine/src/query/gql/ops/reach/reach.h"

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

OperatorPtr make_reach(OperatorPtr, const ReachNode&) { kernel::panic("a Reach is not built yet"); }

}  // namespace zorvial::engine
