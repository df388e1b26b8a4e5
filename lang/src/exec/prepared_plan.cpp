/*
 * Turns SQL text into a prepared plan and answers questions about a compiled one: whether it may
 * be served again, whether it changes the catalog and which transaction word it stands for. Those
 * answers come from the compiled statement alone and change nothing. Rebinding and recompiling
 * answer the not_built error and leave the plan as it was.
 */
#include "lang/src/exec/prepared_plan.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "lang/src/compile/bind/compile_seams.h"
#include "lang/src/parser/parser.h"

namespace zorvial::lang {

bool PreparedPlan::serves_again() const {
  // The kind is tested as well as the flag, because `reusable` defaults to true and a catalog
  // listing must not be served again even if the flag was left alone.
  return compiled.reusable && kind() != StatementKind::CatalogListing;
}

bool PreparedPlan::changes_catalog() const {
  const auto* write = std::get_if<CompiledStatement::Write>(&compiled.value);
  if (write == nullptr) return false;
  using W = WritePlan;
  return std::visit(
      [](const auto& step) {
        using T = std::decay_t<decltype(step)>;
        // The list is spelled out by type, so a new step that changes the catalog has to be added
        // here; an unlisted one compiles and answers false.
        return std::is_same_v<T, W::CreateTable> || std::is_same_v<T, W::AlterTable> ||
               std::is_same_v<T, W::CreateIndex> || std::is_same_v<T, W::DropIndex> ||
               std::is_same_v<T, W::CreateSchema> || std::is_same_v<T, W::DropSchema> ||
               std::is_same_v<T, W::DropTable> || std::is_same_v<T, W::CreateEdgeTable> ||
               std::is_same_v<T, W::CreatePropertyGraph> || std::is_same_v<T, W::DropPropertyGraph>;
      },
      write->plan.value);
}

// Plain and bulk scopes share the word BEGIN but end differently, with COMMIT or ROLLBACK against
// END. Reads and other writes give nullopt. The views point at string literals, so they stay valid
// after the plan is gone.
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

QlResult<void> PreparedPlan::rebind(SqlDatabase&, std::vector<ParamValue>) {
  return std::unexpected(not_built("PreparedPlan::rebind"));
}

QlResult<void> PreparedPlan::recompile(SqlDatabase&, std::vector<ParamValue>) {
  return std::unexpected(not_built("PreparedPlan::recompile"));
}

// Relies on a default-built budget setting no limits.
engine::QueryBudget unlimited_budget() { return engine::QueryBudget{}; }

QlResult<PreparedPlan> prepare_sql(SqlDatabase& db, std::string_view text,
                                   std::vector<ParamValue> params,
                                   const engine::QueryBudget& budget) {
  Statement statement = ZV_TRY(parse(text));
  // Compiling consumes the statement, so the copy has to be taken before the move below.
  Statement kept = statement;
  PreparedPlan plan =
      ZV_TRY(compile_plan(db, std::move(statement), std::move(params), budget, nullptr));
  // Attached only after compilation succeeds; a parse or compile error returns earlier, and the
  // caller gets no partly filled plan.
  plan.parsed = std::move(kept);
  return plan;
}

}  // namespace zorvial::lang
