/*
 * Runs a row SELECT in two steps: the plan is translated into an engine query and prepared, then
 * the engine's select loop runs it and projects its rows through a RowProjector. Preparation
 * stands alone so that it can be used without running the query.
 */
#include "lang/src/run/run_select_plan.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lang/src/run/plan_filters.h"
#include "lang/src/run/plan_order.h"
#include "lang/src/run/project_row.h"

namespace zorvial::lang {

QlResult<engine::PreparedQuery> prepare_select_plan(engine::Database& db, const SelectPlan& plan,
                                                    const ReadSettings& settings) {
  // The spec borrows the filter items and the projection for the prepare call only.
  const std::vector<engine::FilterSpec> filters = plan_filter_specs(plan.filters);
  engine::QuerySpec spec;
  spec.limit = plan.limit;
  spec.driver = plan.driver.request();
  spec.order = order_spec_of(plan.order, settings);
  spec.filters = filters;
  // An empty projection leaves the field unset instead of passing an empty list.
  if (!plan.projection.empty()) spec.projection = std::span<const std::string>(plan.projection);
  spec.collection = plan.collection;
  auto prepared = engine::prepare_query(db, spec);
  if (!prepared) return std::unexpected(QlError::from_engine_error(prepared.error()));
  return std::move(*prepared);
}

QlResult<RowAnswer> run_row_select(engine::Database& db, const SelectPlan& plan,
                                   const ReadSettings& settings,
                                   const engine::StatementStop& stop) {
  engine::PreparedQuery prepared = ZV_TRY(prepare_select_plan(db, plan, settings));
  // The projector holds plain pointers, so the database and the plan must outlive the select loop;
  // both belong to the caller.
  const RowProjector projector{&db, &plan};
  RowAnswer answer;
  answer.rows = ZV_TRY(engine::run_select(projector, prepared, stop));
  answer.columns = plan.columns;
  return answer;
}

}  // namespace zorvial::lang
