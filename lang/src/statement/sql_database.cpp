#include "lang/src/statement/sql_database.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "lang/src/explain/explain_catalog_listing.h"
#include "lang/src/explain/explain_statement.h"
#include "lang/src/run/execute_write.h"
#include "lang/src/run/read_edge_rows.h"
#include "lang/src/run/run_aggregate_plan.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/statement/gql_statement.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

namespace {

using C = CompiledStatement;

StatementOutcome rows_outcome(RowAnswer rows) {
  return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
}

StatementOutcome plan_outcome(std::string text) {
  return StatementOutcome{StatementOutcome::Plan{std::move(text)}};
}

// The listing built at prepare, as rows; the plan keeps its own.
RowAnswer listing_rows(const CatalogListing& listing) {
  RowAnswer rows;
  rows.columns = listing.columns;
  rows.rows.reserve(listing.rows.size());
  for (const auto& values : listing.rows) rows.rows.push_back(AnswerRow{values, {}});
  return rows;
}

}  // namespace

QlResult<StatementOutcome> SqlDatabase::sql(std::string_view text, std::vector<ParamValue> params,
                                            const engine::QueryBudget& budget,
                                            const engine::Interrupt* interrupt) {
  PreparedPlan plan = ZV_TRY(compile(text, std::move(params), budget, interrupt));
  return run(plan, budget, interrupt);
}

QlResult<PreparedPlan> SqlDatabase::compile(std::string_view text, std::vector<ParamValue> params,
                                            const engine::QueryBudget& budget,
                                            const engine::Interrupt* interrupt) {
  uint64_t param_count = 0;
  Statement statement = ZV_TRY(parse(text, param_count));
  return compile_plan(*this, std::move(statement), param_count, std::move(params), budget,
                      interrupt);
}

QlResult<StatementOutcome> SqlDatabase::run(const PreparedPlan& plan,
                                            const engine::QueryBudget& budget,
                                            const engine::Interrupt* interrupt) {
  if (const auto* write = std::get_if<C::Write>(&plan.compiled.value)) {
    return execute_compiled(write->plan, plan.notices, budget, interrupt);
  }
  return read(plan, engine::StatementStop{interrupt, budget.deadline});
}

QlResult<StatementOutcome> SqlDatabase::query(const PreparedPlan& plan) {
  if (plan.kind() == StatementKind::Write) {
    return std::unexpected(
        QlError::unsupported("a writing statement runs through `zorvial_execute`, which takes "
                             "the mutable borrow one writer needs"));
  }
  return read(plan, engine::StatementStop{});
}

QlResult<StatementOutcome> SqlDatabase::read(const PreparedPlan& plan,
                                             const engine::StatementStop& stop) {
  return std::visit(
      [&](const auto& kind) -> QlResult<StatementOutcome> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, C::Select>) {
          return rows_outcome(ZV_TRY(run_row_select(db_, kind.plan, settings_, stop)));
        } else if constexpr (std::is_same_v<K, C::ExplainSelect>) {
          return plan_outcome(
              ZV_TRY(explain_rows(db_, kind.plan, settings_, plan.notices, plan.reasons, stop)));
        } else if constexpr (std::is_same_v<K, C::Aggregate>) {
          return rows_outcome(ZV_TRY(run_aggregate_plan(db_, kind.plan, stop)));
        } else if constexpr (std::is_same_v<K, C::ExplainAggregate>) {
          return plan_outcome(
              ZV_TRY(explain_aggregate(db_, kind.plan, plan.notices, plan.reasons, stop)));
        } else if constexpr (std::is_same_v<K, C::Catalog>) {
          if (kind.listing.explain) return plan_outcome(explain_catalog_listing(kind.listing));
          return rows_outcome(listing_rows(kind.listing));
        } else if constexpr (std::is_same_v<K, C::Text>) {
          return plan_outcome(kind.text);
        } else if constexpr (std::is_same_v<K, C::EdgeRows>) {
          return rows_outcome(ZV_TRY(read_edge_rows(kind.read, db_)));
        } else if constexpr (std::is_same_v<K, C::Gql>) {
          return rows_outcome(
              ZV_TRY(run_gql_rows(db_, *kind.plan.plan, kind.params, stop, settings_.ef_search)));
        } else if constexpr (std::is_same_v<K, C::ExplainGql>) {
          return plan_outcome(ZV_TRY(explain_gql_statement(
              db_, *kind.plan.plan, kind.params, plan.notices, stop, settings_.ef_search)));
        } else {
          static_assert(std::is_same_v<K, C::Write>);
          return std::unexpected(
              QlError::unsupported("a writing statement runs through `zorvial_execute`, which "
                                   "takes the mutable borrow one writer needs"));
        }
      },
      plan.compiled.value);
}

QlResult<StatementOutcome> SqlDatabase::execute_compiled(const WritePlan& plan,
                                                         std::span<const std::string> notices,
                                                         const engine::QueryBudget& budget,
                                                         const engine::Interrupt* interrupt) {
  return execute_write_plan(db_, settings_, plan, notices, budget, interrupt);
}

}  // namespace zorvial::lang
