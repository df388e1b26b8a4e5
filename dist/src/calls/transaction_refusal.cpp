#include "dist/src/calls/transaction_refusal.h"

#include "core/kernel/src/base/str.h"
#include "dist/src/calls/sql_answers.h"

namespace zorvial::dist {

std::optional<DbError> transaction_refusal(const lang::PreparedPlan& plan, std::string_view sql) {
  std::string reason;
  if (plan.changes_catalog()) {
    reason =
        "the statement changes the schema, which commits on its own, so it cannot be part of an "
        "explicit transaction: run it through zorvial_execute outside the transaction (after "
        "zorvial_tx_commit or zorvial_tx_rollback); nothing of the transaction changed";
  } else if (std::optional<std::string_view> word = plan.transaction_word()) {
    reason = kernel::str_cat(*word,
                             " would end or nest the transaction on its own: end the transaction "
                             "with zorvial_tx_commit or zorvial_tx_rollback; nothing of the "
                             "transaction changed");
  } else {
    return std::nullopt;
  }
  return DbError::refused(kernel::str_cat("zorvial_tx_execute on `", normalised_sql(sql), "`"),
                          std::move(reason));
}

}  // namespace zorvial::dist
