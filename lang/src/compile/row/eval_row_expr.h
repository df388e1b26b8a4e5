// eval_row_expr: the value one compiled row expression computes over one row, the row being the
// values of the columns the expression reads, in the order its Column nodes number them.
// NULL and Missing propagate through every function but concat; a wrong argument kind is the
// parameter error of the function, a wrong argument count its unsupported error.
#pragma once

#include <span>

#include "lang/src/compile/row/compiled_row_expr.h"
#include "lang/src/compile/row/value/row_value.h"
#include "lang/src/lexer/ql_error.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<RowValue> eval_row_expr(const CompiledRowExpr& expr,
                                               std::span<const RowValue> columns);

}  // namespace zorvial::lang
