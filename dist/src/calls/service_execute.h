// service_execute: one SQL statement of zorvial_execute or zorvial_tx_execute, run inside the
// write a WriterGuard holds. The caller commits or rolls back; nothing here ends the write.
//
// Single mode: the statement is compiled and run unlimited and uninterrupted.
// Service mode, in this order:
//   (1) the barrier by the first word: a text whose first word is a transaction word is
//       refused before anything is compiled (service_barrier.h); the word comes from the same
//       parse that the compile then takes, so the text is parsed once;
//   (2) the statement is compiled and run under the handle's statement timeout (a deadline
//       taken when the statement starts) and its interrupt flag;
//   (3) the barrier by the compiled kind: a Begin, Commit, Rollback, BeginBulk or EndBulk plan
//       is refused after compiling and before running, whatever its text looked like;
//   (4) a Written count is recorded in the guard's change set (a statement count and its rows),
//       only while someone subscribes.
// Inside an explicit transaction (zorvial_tx_execute), in both modes, a compiled statement that
// would commit or end the write on its own is refused before it runs (transaction_refusal.h).
// In both modes a compiled statement whose kind changes the catalog is noted on the guard
// before it runs, whether it then succeeds or fails: the guard's end empties the plan cache.
// A statement that fails after writing leaves the writer failed, so the commit refuses.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dist/ffi/db_error.h"
#include "dist/src/service/db.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// The statement's count (Written n: n; a Message: 0). Errors: single mode DbError::Ql with the
// statement's QlError; service mode the barrier's StatementError::Message (code 1) or
// StatementError::Ql (a stopped statement's "engine: Cancelled" or "engine: BudgetExceeded
// {...}" answers code 6); in both the Refused texts of execute_result for rows and EXPLAIN
// answers; with `in_transaction`, the Refused text of transaction_refusal for a statement that
// would commit or end the write on its own.
//
// With `cached` (zorvial_execute; the plan taken from the handle's plan cache before the write),
// a taken plan still of the current catalog generation is rebound to `params` and run in place of
// compiling the text (the barrier by the first word is then not asked: no plan of such a text
// is ever cached), a compiled plan keeps its parsed form, and after a successful run a write
// plan that takes parameters, serves again and changes neither the catalog nor the transaction
// is left in `cached->plan` for the caller to give back once the write has ended.
[[nodiscard]] DbResult<uint64_t> service_execute(WriterGuard& guard, std::string_view sql,
                                                 std::vector<lang::ParamValue> params,
                                                 bool in_transaction = false,
                                                 lang::CachedPlan* cached = nullptr);

}  // namespace zorvial::dist
