// SET LOCAL of the vector-search knobs, and SET / RESET of every other name. The engine keeps no
// table of connection settings: one setting is real, the approximate shortlist bound ("ef") of
// a vector order, which SET LOCAL turns into WritePlan::SetLocal; statement execution keeps it
// for the handle until the transaction ends. Every other SET changes nothing and answers a notice
// that says so (and, for a client setting a driver reads back, which constant SHOW reports).
// Neither reads the catalog; only SET LOCAL can fail, on a value that is no usable width.
#pragma once

#include <cstdint>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/session_statements.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The widest approximate shortlist a vector order takes: a larger bound would only fail later,
// when a vector order is prepared, so SET LOCAL refuses it at once.
inline constexpr int64_t kMaxShortlistBound = 65536;

// The value as a signed 64-bit whole number: resolve_value's errors pass through; a value that
// is no number is the parameter error "expected a whole number, found {}" (the value as JSON
// text); a float, a number written with a fraction or an exponent (3.0 too), or an integer
// above the signed range is "expected a whole number".
[[nodiscard]] QlResult<int64_t> bind_whole_number(CompileContext& context, const ValueExpr& value);

// SET LOCAL ef_search | hnsw.ef_search | diskann.query_search_list_size = n | DEFAULT:
// WritePlan::SetLocal with the bound n (1..65536), or with no bound for DEFAULT (any letter
// case). Another name answers WritePlan::Notice. A `$n` value records its fold. Errors:
// bind_whole_number's; unsupported "SET LOCAL {} = {}: an approximate shortlist has a positive
// width" for n <= 0 and "...: an approximate shortlist is at most 65536 wide" above.
[[nodiscard]] QlResult<WritePlan> compile_set_local(CompileContext& context,
                                                    const SetKnobStatement& set);

// SET name = value, SET TIME ZONE, RESET: always WritePlan::Notice, never an error.
WritePlan compile_set(const SetVariableStatement& set);

}  // namespace zorvial::lang
