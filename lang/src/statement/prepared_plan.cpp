#include "lang/src/statement/prepared_plan.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/statement/rebind_plan.h"
#include "lang/src/statement/sql_database.h"
#include "lang/src/statement/standard_seams.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

bool PreparedPlan::serves_again() const {
  return compiled.reusable && kind() != StatementKind::CatalogListing;
}

bool PreparedPlan::keeps_typed_slots() const {
  if (const auto* write = std::get_if<CompiledStatement::Write>(&compiled.value)) {
    return std::holds_alternative<WritePlan::UpdateWhere>(write->plan.value) ||
           std::holds_alternative<WritePlan::DeleteWhere>(write->plan.value);
  }
  switch (kind()) {
    case StatementKind::Rows:
    case StatementKind::ExplainRows:
    case StatementKind::Aggregate:
    case StatementKind::ExplainAggregate:
    case StatementKind::Gql:
    case StatementKind::ExplainGql:
      return true;
    case StatementKind::CatalogListing:
    case StatementKind::Write:
    case StatementKind::Notice:
    case StatementKind::Edges:
      return false;
  }
  kernel::panic("PreparedPlan::keeps_typed_slots: a kind outside the ten");
}

bool PreparedPlan::changes_catalog() const {
  const auto* write = std::get_if<CompiledStatement::Write>(&compiled.value);
  if (write == nullptr) return false;
  using W = WritePlan;
  return std::visit(
      [](const auto& step) {
        using T = std::decay_t<decltype(step)>;
        return std::is_same_v<T, W::CreateTable> || std::is_same_v<T, W::AlterTable> ||
               std::is_same_v<T, W::CreateIndex> || std::is_same_v<T, W::DropIndex> ||
               std::is_same_v<T, W::CreateSchema> || std::is_same_v<T, W::DropSchema> ||
               std::is_same_v<T, W::DropTable> || std::is_same_v<T, W::CreateEdgeTable> ||
               std::is_same_v<T, W::CreatePropertyGraph> || std::is_same_v<T, W::DropPropertyGraph>;
      },
      write->plan.value);
}

std::optional<std::string_view> PreparedPlan::transaction_word() const {
  const auto* write = std::get_if<CompiledStatement::Write>(&compiled.value);
  if (write == nullptr) return std::nullopt;
  using W = WritePlan;
  return std::visit(
      [](const auto& step) -> std::optional<std::string_view> {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, W::Begin> || std::is_same_v<T, W::BeginBulk>) {
          return "BEGIN";
        } else if constexpr (std::is_same_v<T, W::Commit>) {
          return "COMMIT";
        } else if constexpr (std::is_same_v<T, W::Rollback>) {
          return "ROLLBACK";
        } else if constexpr (std::is_same_v<T, W::EndBulk>) {
          return "END";
        } else {
          return std::nullopt;
        }
      },
      write->plan.value);
}

QlResult<void> PreparedPlan::rebind(SqlDatabase& db, std::vector<ParamValue> params) {
  return rebind(db, std::move(params), unlimited_budget(), nullptr);
}

QlResult<void> PreparedPlan::rebind(SqlDatabase& db, std::vector<ParamValue> params,
                                    const engine::QueryBudget& budget,
                                    const engine::Interrupt* interrupt) {
  if (auto fault = parameter_count_fault(param_count, params.size()))
    return std::unexpected(std::move(*fault));
  // A value folded at prepare, or a listing built from the catalog, is made afresh only by
  // compiling again.
  if (!reasons.empty() || !serves_again())
    return recompile(db, std::move(params), budget, interrupt);
  if (!keeps_typed_slots()) {
    // No slot to rewrite: only a plan that reads no parameter may run again as it is.
    if (param_count == 0) return {};
    return std::unexpected(QlError::unsupported(
        "a rebind in place found a plan that keeps no typed slot for its parameters, so it would "
        "run on the values of its first compile; it is refused rather than run"));
  }
  switch (kind()) {
    case StatementKind::Gql:
      std::get<CompiledStatement::Gql>(compiled.value).params = std::move(params);
      return {};
    case StatementKind::ExplainGql:
      std::get<CompiledStatement::ExplainGql>(compiled.value).params = std::move(params);
      return {};
    default:
      return rebind_statement(db.db(), compiled, std::move(params));
  }
}

QlResult<void> PreparedPlan::recompile(SqlDatabase& db, std::vector<ParamValue> params) {
  return recompile(db, std::move(params), unlimited_budget(), nullptr);
}

QlResult<void> PreparedPlan::recompile(SqlDatabase& db, std::vector<ParamValue> params,
                                       const engine::QueryBudget& budget,
                                       const engine::Interrupt* interrupt) {
  if (!parsed)
    return std::unexpected(QlError::unsupported(
        "this prepared statement cannot be rebound and did not keep its parsed form"));
  // The clock is read again; the plan changes only when the compile succeeds.
  PreparedPlan fresh =
      ZV_TRY(compile_plan(db, *parsed, param_count, std::move(params), budget, interrupt));
  compiled = std::move(fresh.compiled);
  notices = std::move(fresh.notices);
  reasons = std::move(fresh.reasons);
  return {};
}

std::optional<QlError> parameter_count_fault(uint64_t taken, size_t given) {
  if (given == taken) return std::nullopt;
  const std::string highest = taken == 0 ? std::string("it names no `$n`")
                                         : kernel::str_cat("its highest parameter is $", taken);
  return QlError::parameter(kernel::str_cat(given, " parameter(s) given, but the statement takes ",
                                            taken, ": ", highest));
}

engine::QueryBudget unlimited_budget() { return engine::QueryBudget{}; }

QlResult<PreparedPlan> prepare_sql(SqlDatabase& db, std::string_view text,
                                   std::vector<ParamValue> params,
                                   const engine::QueryBudget& budget) {
  uint64_t param_count = 0;
  Statement statement = ZV_TRY(parse(text, param_count));
  Statement kept = statement;
  PreparedPlan plan = ZV_TRY(
      compile_plan(db, std::move(statement), param_count, std::move(params), budget, nullptr));
  plan.parsed = std::move(kept);
  return plan;
}

QlResult<PreparedPlan> compile_plan(SqlDatabase& db, Statement statement, uint64_t param_count,
                                    std::vector<ParamValue> params,
                                    const engine::QueryBudget& budget,
                                    const engine::Interrupt* interrupt) {
  if (auto fault = parameter_count_fault(param_count, params.size()))
    return std::unexpected(std::move(*fault));
  CompileCall call;
  call.ef_search = db.settings().ef_search;
  call.seams = standard_compile_seams();
  call.budget = budget;
  call.interrupt = interrupt;
  PreparedPlan plan;
  CompileOutcome compiled = ZV_TRY(
      compile_statement(db.db(), std::move(statement), std::move(params), plan.notices, call));
  plan.compiled = std::move(compiled.statement);
  plan.reasons = std::move(compiled.rebind_reasons);
  plan.param_count = param_count;
  // A parameter read into a plan without typed slots is a value of this compile only.
  if (param_count > 0 && plan.reasons.empty() && !plan.keeps_typed_slots())
    plan.reasons.push_back("a parameter is read into a plan that keeps no typed slot for it");
  return plan;
}

}  // namespace zorvial::lang
