// Aggregate: folds its whole input into groups (by the grouping keys' values, equal under
// GqlValue::cmp) and then yields one row per group, in the order of each group's first row:
// the key values, then the finished aggregates, then Nulls to the row's width.
#pragma once

#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

// `node` must outlive the operator. REQUIRES: keys + aggregates <= width.
OperatorPtr make_aggregate(OperatorPtr input, const AggregateNode& node);

}  // namespace zorvial::engine
