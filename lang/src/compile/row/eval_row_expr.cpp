/*
 * Answers every row expression with the not_built error, reading neither the expression nor the
 * columns.
 */
#include "lang/src/compile/row/eval_row_expr.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<RowValue> eval_row_expr(const CompiledRowExpr&, std::span<const RowValue>) {
  return std::unexpected(not_built("row-expression evaluation"));
}

}  // namespace zorvial::lang
