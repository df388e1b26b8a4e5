// Values folded into a plan at prepare. A value that reads a parameter, a scalar subquery or a
// call and is folded into a plan (rather than kept in a typed slot) records why, so a new
// parameter list compiles the statement again instead of binding into it in place.
#pragma once

#include <string_view>

#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// Records "{} is folded at prepare by {}" when `value` reads a parameter (reads_parameter):
// `$n` for a parameter, "a scalar subquery's key" for every other such value, then `by`.
// A literal records nothing. The reason alone does not mark the plan as served once: the
// subquery and the call mark it themselves when they are resolved.
void note_folded_value(CompileContext& context, const ValueExpr& value, std::string_view by);

}  // namespace zorvial::lang
