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

// How one statement call reaches its plan: the mode's error wrapping, its budget and interrupt,
// and the plan cache when the call uses it.
struct StatementRoad {
  bool service = false;
  engine::QueryBudget budget = lang::unlimited_budget();
  const engine::Interrupt* interrupt = nullptr;
  lang::CachedPlan* cached = nullptr;

  DbError error(lang::QlError error) const {
    return service ? statement_error(std::move(error)) : DbError(std::move(error));
  }
};

// The plan the statement runs: the cached plan rebound, or the text read once and compiled. On a
// service handle a text whose first word is a transaction word is refused by that word, before
// the parse's error and before anything is compiled. A plan taken from the cache is never one
// of those: only plans that ran are given back, and such a text compiles to nothing but its
// transaction word, which the barrier refuses before it runs.
DbResult<lang::PreparedPlan> statement_plan(WriterGuard& guard, std::string_view sql,
                                            std::vector<lang::ParamValue> params,
                                            const StatementRoad& road) {
  lang::SqlDatabase& database = guard.sql();
  if (road.cached != nullptr) {
    if (std::optional<lang::PreparedPlan> taken = lang::settle_cached_plan(*road.cached)) {
      auto rebound = taken->rebind(database, std::move(params), road.budget, road.interrupt);
      if (!rebound) return std::unexpected(road.error(std::move(rebound).error()));
      return std::move(*taken);
    }
  }
  lang::StatementText read = lang::read_statement(sql);
  if (road.service) {
    if (auto refusal = barrier_refusal_of_word(read.transaction_word))
      return std::unexpected(std::move(*refusal));
  }
  // A plan that may go back to the cache keeps its parsed form for its rebinds.
  const bool keep_parsed =
      road.cached != nullptr && read.param_count > 0 && sql.size() <= lang::kPlanCacheMaxTextLength;
  auto plan = lang::compile_read_statement(database, std::move(read), std::move(params),
                                           road.budget, road.interrupt, keep_parsed);
  if (!plan) return std::unexpected(road.error(std::move(plan).error()));
  return std::move(*plan);
}

// Whether a plan that ran may serve a later zorvial_execute of its text: a write that takes
// parameters and leaves the catalog and the transaction as they were. A write without parameters
// would only write the same values again, so its one-shot text is not let evict the plans that
// serve again.
bool serves_later_execute(const lang::PreparedPlan& plan) {
  return plan.param_count > 0 && lang::write_plan_of(plan) != nullptr && !plan.changes_catalog() &&
         !plan.transaction_word() && plan.serves_again();
}

}  // namespace

DbResult<uint64_t> service_execute(WriterGuard& guard, std::string_view sql,
                                   std::vector<lang::ParamValue> params, bool in_transaction,
                                   lang::CachedPlan* cached) {
  StatementRoad road;
  road.service = guard.is_service();
  road.cached = cached;
  std::optional<HandleInterrupt> interrupt;
  if (road.service) {
    Db& db = guard.db();
    road.budget.deadline = db.statement_deadline();
    road.interrupt = &interrupt.emplace(db.interrupt_flag());
  }
  lang::PreparedPlan plan = ZV_TRY(statement_plan(guard, sql, std::move(params), road));
  if (road.service) {
    if (auto refusal = barrier_refusal_of_plan(plan)) return std::unexpected(std::move(*refusal));
  }
  if (in_transaction) {
    if (auto refusal = transaction_refusal(plan, sql)) return std::unexpected(std::move(*refusal));
  }
  if (plan.changes_catalog()) {
    guard.note_catalog_change();
    // Its steps' commits fold the WAL only with no snapshot of this handle in the way.
    if (road.service) guard.let_idle_snapshot_go();
  }
  auto outcome = guard.sql().run(plan, road.budget, road.interrupt);
  if (!outcome) return std::unexpected(road.error(std::move(outcome).error()));
  if (road.service) {
    if (const auto* written = std::get_if<lang::StatementOutcome::Written>(&outcome->value))
      record_statement_rows(guard, written->count);
  }
  uint64_t count = ZV_TRY(execute_result(std::move(*outcome), sql));
  if (cached != nullptr && serves_later_execute(plan)) cached->plan = std::move(plan);
  return count;
}

}  // namespace zorvial::dist
