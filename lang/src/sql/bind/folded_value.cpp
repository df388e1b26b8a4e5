/*
 * Builds the rebind reason for a value fixed at prepare, leaving the context untouched when the
 * value reads no parameter.
 */
#include "lang/src/sql/bind/folded_value.h"

#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/resolve_value.h"

namespace zorvial::lang {

void note_folded_value(CompileContext& context, const ValueExpr& value, std::string_view by) {
  if (!reads_parameter(value)) return;
  // Null for a subquery, a call or a geometry; `$2` gives "$2 is folded at prepare by ...".
  const auto* param = value.get_if<ValueExpr::Param>();
  std::string what = param ? kernel::str_cat("$", param->index) : "a scalar subquery's key";
  context.record_rebind_reason(kernel::str_cat(what, " is folded at prepare by ", by));
}

}  // namespace zorvial::lang
