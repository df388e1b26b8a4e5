// The rows of a query a cursor opens over: a GQL query pulled from its plan in pages of the
// cursor's own size, every other kind run as a query.
#pragma once

#include <cstdint>

#include "lang/src/base/ql_error.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/statement/sql_database.h"

namespace zorvial::lang {

// Runs `plan` on `sql` to its end. A GQL plan runs in pages of `page_rows`; a size past the
// binder's largest is handed on as one more than that, so that the binder refuses it with its
// own text.
[[nodiscard]] QlResult<StatementOutcome> cursor_rows(SqlDatabase& sql, const PreparedPlan& plan,
                                                     uint64_t page_rows);

}  // namespace zorvial::lang
