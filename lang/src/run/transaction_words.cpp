/*
 * Maps COMMIT and ROLLBACK onto one engine call each, with its error converted for SQL, while
 * BEGIN touches no state and answers a notice.
 */
#include "lang/src/run/transaction_words.h"

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

StatementOutcome begin_transaction(const ExecContext& context) {
  return notice_outcome(
      context.notices,
      "BEGIN: the writer is single and already inside a transaction; COMMIT ends it");
}

QlResult<StatementOutcome> commit_transaction(ExecContext& context) {
  auto committed = engine::flush_allocators(context.db);
  // Cleared before the result is tested, so the early error return below cannot carry SET LOCAL
  // settings into the next transaction.
  context.settings = {};
  if (!committed) return std::unexpected(sql_error_from_engine(std::move(committed).error()));
  return StatementOutcome::written(0);
}

QlResult<StatementOutcome> rollback_transaction(ExecContext& context) {
  auto restored = engine::restore_catalog_after_rollback(context.db);
  context.settings = {};
  if (!restored) return std::unexpected(sql_error_from_engine(std::move(restored).error()));
  return StatementOutcome::written(0);
}

}  // namespace zorvial::lang
