// Union (UNION ALL): the rows of its branches in branch order, each branch's in its own order.
// A branch that answers the end is dropped at once and the next one pulled; with none left the
// Union answers the end.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_union(std::vector<OperatorPtr> branches);

// One Union step over a queue of branches (the Union's own, or a Buffered's).
[[nodiscard]] QResult<std::optional<GqlRow>> next_of_branches(std::deque<OperatorPtr>& branches,
                                                              ExecCtx& ctx);

}  // namespace zorvial::engine
