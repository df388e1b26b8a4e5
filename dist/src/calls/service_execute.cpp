#include "dist/src/calls/service_execute.h"

#include <atomic>
#include <memory>
#include <utility>
#include <variant>

#include "dist/src/calls/service_barrier.h"
#include "dist/src/calls/sql_answers.h"
#include "dist/src/calls/transaction_refusal.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {
namespace {

// The handle's interrupt flag as the engine reads it, held for one statement.
class HandleInterrupt final : public engine::Interrupt {
 public:
  explicit HandleInterrupt(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  bool is_set() const override { return flag_->load(std::memory_order_relaxed); }
  bool poll() const override { return is_set(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

DbError statement_error(lang::QlError error) { return DbError(StatementError{std::move(error)}); }

DbResult<uint64_t> single_execute(WriterGuard& guard, std::string_view sql,
                                  std::vector<lang::ParamValue> params, bool in_transaction) {
  lang::SqlDatabase& database = guard.sql();
  const engine::QueryBudget budget = lang::unlimited_budget();
  auto plan = database.compile(sql, std::move(params), budget, nullptr);
  if (!plan) return std::unexpected(DbError(std::move(plan).error()));
  if (in_transaction) {
    if (auto refusal = transaction_refusal(*plan, sql)) return std::unexpected(std::move(*refusal));
  }
  if (plan->changes_catalog()) guard.note_catalog_change();
  auto outcome = database.run(*plan, budget, nullptr);
  if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
  return execute_result(std::move(*outcome), sql);
}

DbResult<uint64_t> service_statement(WriterGuard& guard, std::string_view sql,
                                     std::vector<lang::ParamValue> params, bool in_transaction) {
  if (auto refusal = barrier_refusal_of_text(sql)) return std::unexpected(std::move(*refusal));
  Db& db = guard.db();
  engine::QueryBudget budget = lang::unlimited_budget();
  budget.deadline = db.statement_deadline();
  const HandleInterrupt interrupt(db.interrupt_flag());
  lang::SqlDatabase& database = guard.sql();
  auto plan = database.compile(sql, std::move(params), budget, &interrupt);
  if (!plan) return std::unexpected(statement_error(std::move(plan).error()));
  if (auto refusal = barrier_refusal_of_plan(*plan)) return std::unexpected(std::move(*refusal));
  if (in_transaction) {
    if (auto refusal = transaction_refusal(*plan, sql)) return std::unexpected(std::move(*refusal));
  }
  if (plan->changes_catalog()) {
    guard.note_catalog_change();
    // Its steps' commits fold the WAL only with no snapshot of this handle in the way.
    guard.let_idle_snapshot_go();
  }
  auto outcome = database.run(*plan, budget, &interrupt);
  if (!outcome) return std::unexpected(statement_error(std::move(outcome).error()));
  if (const auto* written = std::get_if<lang::StatementOutcome::Written>(&outcome->value))
    record_statement_rows(guard, written->count);
  return execute_result(std::move(*outcome), sql);
}

}  // namespace

DbResult<uint64_t> service_execute(WriterGuard& guard, std::string_view sql,
                                   std::vector<lang::ParamValue> params, bool in_transaction) {
  if (!guard.is_service()) return single_execute(guard, sql, std::move(params), in_transaction);
  return service_statement(guard, sql, std::move(params), in_transaction);
}

}  // namespace zorvial::dist
