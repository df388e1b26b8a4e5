// Buffered: the branches of a UNION after NEXT, each starting from the previous stage's rows.
// On its first call it drains its input (the previous stage) into the incoming table, holding
// each row's row_bytes as sort_bytes, and drops the input; so a stage whose rows exceed the
// sort_bytes cap fails before any branch row. On every call it lends the table to the context
// while one Union step runs over its branches (whose Replay leaves read it from the start), then
// takes it back. At the last branch's end it frees the table and releases what it held.
#pragma once

#include <vector>

#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

OperatorPtr make_buffered(OperatorPtr input, std::vector<OperatorPtr> branches);

}  // namespace zorvial::engine
