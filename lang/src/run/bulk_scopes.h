// Bulk scopes: BEGIN BULK moves the durability point of the open transaction to the matching
// END BULK; scopes nest, and only closing the outermost one commits. The depth is the
// database's writer state (0 at open and after every rollback); a COMMIT inside open scopes
// commits and leaves the depth as it is.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"

namespace zorvial::lang {

// Opens one scope and answers the notice naming the new depth. Errors (converted engine
// errors): Failed on a failed writer, ReadOnly on a read-only handle, InvalidInput "bulk scopes
// nested deeper than 4,294,967,295"; the depth is then unchanged.
[[nodiscard]] QlResult<StatementOutcome> begin_bulk(ExecContext& context);

// Closes the innermost scope: an inner one answers the notice naming the depth left, the
// outermost commits and answers Written 0, or the commit's error. InvalidInput "end_bulk
// without a matching begin_bulk" when none is open.
[[nodiscard]] QlResult<StatementOutcome> end_bulk(ExecContext& context);

}  // namespace zorvial::lang
