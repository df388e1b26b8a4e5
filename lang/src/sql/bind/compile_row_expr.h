// compile_row_expr: a parsed row expression (a select-list function, the right-hand side of
// UPDATE ... SET column = expression) into the CompiledRowExpr the row closures evaluate.
//
// Compilation checks every column against the collection's declared layout and records it in
// the caller's list of columns read (each name once, in order of first reference; a Column
// node holds its position there, so execution projects each column once). It folds at prepare:
//   - a literal or `$n` into a Lit, through resolve_value; a value that reads a parameter, a
//     scalar subquery or a call records "{} is folded at prepare by a value read into the
//     plan" ($n, or "a scalar subquery's key");
//   - now() into Micros of the context's clock and current_date into Micros of its midnight
//     UTC, recording "now()/current_date is folded at prepare, and a rebind takes a NEW clock";
//     age(t) is age(now(), t);
//   - an interval into Micros of its microseconds.
// Either kind of rebind reason marks the statement as holding a value taken at prepare.
//
// It refuses at prepare what could only fail per row: a to_char template outside the six
// (to_char.h), a truncation to dow or epoch, a geometry function over a column that holds no
// geometry, and a cast that is not an identity of its operand's type (identity_cast.h).
//
// A declared DATE or TIMESTAMP[TZ] column read by ::text, by a text function or by `||` is
// wrapped in IsoText, so the function sees the value's text and not its stored microseconds.
//
// On failure the columns appended and the rebind reasons recorded before the error stay; the
// caller discards the statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/bind/compiled_row_expr.h"
#include "lang/src/syntax/sql/row_expr.h"

namespace zorvial::lang {

// Compiles `expr` over `collection`, operands left to right, returning the first error:
//   "no column `{}` in this collection" (engine) for an undeclared column;
//   the errors of resolve_value for a literal or a parameter;
//   "to_char(t, '{}'): QL_CONTRACT §4.2 names the templates ..." (unsupported);
//   "date_trunc('{}', t): `{}` is an EXTRACT field, not a truncation unit" (unsupported);
//   "{}({}): `{}` is declared {}, not a geometry" (unsupported: function, column, column, kind);
//   "cast `::{}` has no Tier-1 meaning here" (unsupported, the type word upper-cased).
[[nodiscard]] QlResult<CompiledRowExpr> compile_row_expr(CompileContext& context,
                                                         engine::CollectionId collection,
                                                         const RowExpr& expr,
                                                         std::vector<std::string>& columns_read);

// The IsoText a SELECT of a declared date/time column answers: `Column` at `position` formatted
// as ISO-8601 text, the date alone for DATE.
CompiledRowExpr iso_text_of_column(uint32_t position, TemporalType temporal);

// What `operand` is as a date/time source: 1 for a column declared DATE, 0 for one declared
// TIMESTAMP or TIMESTAMPTZ, 2 for any other column and for anything that is not a column
// reference. An undeclared column is "no column `{}` in this collection" (engine).
[[nodiscard]] QlResult<uint8_t> date_column_flag(CompileContext& context,
                                                 engine::CollectionId collection,
                                                 const RowExpr& operand);

}  // namespace zorvial::lang
