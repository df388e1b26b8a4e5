// The transaction words: BEGIN, COMMIT and ROLLBACK over the writer's one open transaction.
// BEGIN changes nothing (the writer is always inside a transaction); COMMIT makes the open
// transaction durable; ROLLBACK abandons it and reloads the catalog, which also closes every
// bulk scope. COMMIT and ROLLBACK end the statement settings of SET LOCAL with the transaction.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"

namespace zorvial::lang {

// The BEGIN notice, after the compiler's notices.
[[nodiscard]] StatementOutcome begin_transaction(const ExecContext& context);

// Commits (the bulk scope depth stays) and answers Written 0; the settings are cleared whether
// or not the commit succeeds, since a failed commit leaves only a rollback. Errors: the
// commit's (Failed, ReadOnly, the store's), converted.
[[nodiscard]] QlResult<StatementOutcome> commit_transaction(ExecContext& context);

// Discards every change since the last commit, reloads the catalog (depth 0, a failed writer
// usable again) and answers Written 0; the settings are cleared either way. Errors: the
// restore's (ReadOnly, or the reload's, which leaves the writer failed), converted.
[[nodiscard]] QlResult<StatementOutcome> rollback_transaction(ExecContext& context);

}  // namespace zorvial::lang
