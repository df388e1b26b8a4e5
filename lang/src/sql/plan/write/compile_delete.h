// DELETE over a table of rows compiled into its DeleteWhere plan: the bound WHERE conjuncts
// (none: every row) and whether CASCADE removes each row's incident edges (RESTRICT, the
// default, refuses a row that has any). DELETE FROM ALL is refused: it would be one walk per
// collection, not one bounded plan.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// The plan of DELETE FROM `table` (none: FROM ALL) WHERE `where` [CASCADE]. Errors, the first
// met: the Tier 2 refusal of DELETE FROM ALL; "no collection named `{}`" (engine);
// bind_predicate's. With no WHERE the statement deletes every row, and the context's notices
// gain one saying that the candidate walk is a SCAN.
[[nodiscard]] QlResult<WritePlan::DeleteWhere> compile_delete_where(
    CompileContext& context, const std::optional<std::string>& table,
    const std::vector<BooleanFilter>& where, bool cascade);

}  // namespace zorvial::lang
