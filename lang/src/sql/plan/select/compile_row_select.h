// compile_row_select: a parsed SELECT over one table that folds no rows (no aggregate item, no
// DISTINCT, no GROUP BY, no HAVING: the SELECT routing sends those to the aggregate compiler)
// into its SelectPlan. It decides which rows the statement reads (the WHERE conjuncts bound to
// index atomics), their order, what each output column reports and under which name, and the
// notices the statement carries. It reads the catalog and the parameters, never a row.
//
// Order of work: the constant conjuncts are taken out (a FALSE one makes the statement LIMIT 0
// with a notice, and the rest is still compiled and still refused where it is wrong); FROM ALL
// is refused; the table is resolved; the conjuncts are bound in WHERE order; ORDER BY is
// compiled after WHERE, so a score expression sees the statement's whole search() binding;
// then the select items, in order.
//
// An item that stands for a ranking value reports the statement's ranking value only when its
// expression is the ORDER BY term itself (same kind, column, metric and operand); a column
// divided by a number is never a ranking value and is refused in a row SELECT.
#pragma once

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/syntax/sql/select.h"

namespace zorvial::lang {

// The plan, or the first error met, as it stands. Notices go to the context; its explain and
// row-function notes move into the plan, leaving the context's lists empty.
// REQUIRES: the statement folds no rows (a broken promise of the routing is a panic).
[[nodiscard]] QlResult<SelectPlan> compile_row_select(CompileContext& context,
                                                      SelectStatement select);

// The declared field names of `layout` in layout order, without the reserved members (a name of
// four bytes or more that begins with "__z7").
std::vector<std::string> visible_field_names(const engine::CollectionLayout& layout);

}  // namespace zorvial::lang
