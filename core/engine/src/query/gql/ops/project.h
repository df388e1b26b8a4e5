// Project and Let: the operators that compute slot values through the host.
//
// Project makes the RETURN row: for each input row a new row of `width` slots, slot i the value
// of column i (for the first min(columns, width) columns), the rest Null. Let writes computed
// values into slots of the passing row: every expression sees the row as it arrived, and the
// values are written only after all of them evaluated, in assignment order (the later of two
// assignments to one slot stays). An evaluation error drops the row and is returned. Neither
// holds memory; the plan's lists must outlive the operators.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

OperatorPtr make_project(OperatorPtr input, std::span<const uint32_t> columns, uint16_t width);
// REQUIRES: every assignment's slot lies inside the input's rows.
OperatorPtr make_let(OperatorPtr input, std::span<const LetAssignment> assignments);

}  // namespace zorvial::engine
