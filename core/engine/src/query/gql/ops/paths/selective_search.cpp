#include "core/engine/src/query/gql/ops/paths/selective_search.h"

namespace zorvial::engine {

Result<OperatorPtr> make_selective_search(OperatorPtr /*input*/, const PathSearchNode& /*node*/) {
  return refuse("a selective PathSearch is not built yet");
}

}  // namespace zorvial::engine
