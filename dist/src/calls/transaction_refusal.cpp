/*
 * Words the refusal of a plan that may not run inside an explicit transaction;
 * lang::transaction_refusal_reason decides, and its empty answer lets the plan through.
 */
#include "dist/src/calls/transaction_refusal.h"

#include "core/kernel/src/base/str.h"
#include "dist/src/calls/sql_answers.h"

namespace zorvial::dist {

std::optional<DbError> transaction_refusal(const lang::PreparedPlan& plan, std::string_view sql) {
  std::optional<std::string> reason = lang::transaction_refusal_reason(plan);
  if (!reason) return std::nullopt;
  return DbError::refused(kernel::str_cat("zorvial_tx_execute on `", normalised_sql(sql), "`"),
                          std::move(*reason));
}

}  // namespace zorvial::dist
