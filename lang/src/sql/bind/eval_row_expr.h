// eval_row_expr: the value one compiled row expression computes over one row, the row being the
// values of the columns the expression reads, in the order its Column nodes number them.
//
// Children are evaluated left to right, depth first, and the first error is returned at once.
// A Column past the row's end is Missing. Missing and Null both count as null, and a node with a
// null child is Null, with two refinements: Age, Add, Sub and `||` evaluate both children before
// they look (so an error on the other side is still reported); a text function stops at its
// first null argument, before its arity is checked, except concat, which skips its nulls. A
// wrong argument kind is the function's parameter error, a wrong argument count its unsupported
// error (text_func_eval.h, date_time_eval.h, geometry_accessors.h give the texts). Evaluation
// changes neither the tree nor the row, so one tree serves every row of every execution.
#pragma once

#include <span>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/sql/bind/compiled_row_expr.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<RowValue> eval_row_expr(const CompiledRowExpr& expr,
                                               std::span<const RowValue> columns);

}  // namespace zorvial::lang
