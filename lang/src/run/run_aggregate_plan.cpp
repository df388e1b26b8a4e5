#include "lang/src/run/run_aggregate_plan.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/catalog/relation_names.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/run/plan_filters.h"

namespace zorvial::lang {

namespace {

RowValue row_value_of_cell(engine::AggregateCell& cell, engine::GroupKeyRendering form) {
  if (auto* value = std::get_if<int64_t>(&cell.value)) {
    switch (form) {
      case engine::GroupKeyRendering::Date:
        return RowValue::text(format_date_text(*value));
      case engine::GroupKeyRendering::Timestamp:
        return RowValue::text(format_timestamp(*value));
      case engine::GroupKeyRendering::Integer:
        break;
    }
  }
  if (auto* value = std::get_if<bool>(&cell.value)) return RowValue::boolean(*value);
  if (auto* value = std::get_if<int64_t>(&cell.value)) return RowValue::integer(*value);
  if (auto* value = std::get_if<double>(&cell.value)) return RowValue::real(*value);
  if (auto* value = std::get_if<std::string>(&cell.value)) return RowValue::text(std::move(*value));
  if (std::holds_alternative<engine::AggregateCell::Null>(cell.value)) return RowValue::null();
  return RowValue::missing();
}

}  // namespace

QlResult<engine::AggregatePlan> prepare_aggregate_plan(engine::Database& db,
                                                       const AggregatePlan& plan) {
  // The aggregate specification borrows the filter items for planning; the planned aggregate
  // owns what it keeps.
  const std::vector<engine::FilterSpec> filters = plan_filter_specs(plan.filters);
  auto planned = engine::plan_aggregate(db, to_aggregate_spec(plan, filters));
  if (!planned) return std::unexpected(sql_error_from_engine(std::move(planned).error()));
  return std::move(*planned);
}

QlResult<RowAnswer> run_aggregate_plan(engine::Database& db, const AggregatePlan& plan,
                                       const engine::StatementStop& stop) {
  engine::AggregatePlan planned = ZV_TRY(prepare_aggregate_plan(db, plan));
  const std::vector<engine::AggregateColumn> columns = aggregate_columns(plan);
  // The executor hands every value over as stored; each is written here in its column's one
  // text form, the form a row SELECT of that column answers.
  std::vector<engine::GroupKeyRendering> forms;
  forms.reserve(plan.output_sources.size());
  for (const AggregatePlan::OutputSource& source : plan.output_sources) {
    const auto* accumulator = std::get_if<AggregatePlan::OutputSource::Accumulator>(&source.value);
    forms.push_back(accumulator != nullptr ? accumulator->rendering : plan.rendering);
  }
  auto rows = engine::execute_aggregate(columns, engine::GroupKeyRendering::Integer, planned,
                                        engine::AggregateRunLimits{stop.interrupt, stop.deadline});
  if (!rows) return std::unexpected(sql_error_from_engine(std::move(rows).error()));

  RowAnswer answer;
  answer.columns = plan.output_names;
  // LIMIT bounds the answer whatever shape produced it: the count-only shape answers its one
  // row from the live row count without consulting the group limit.
  const size_t taken =
      plan.limit && *plan.limit < rows->size() ? static_cast<size_t>(*plan.limit) : rows->size();
  answer.rows.reserve(taken);
  for (size_t row_index = 0; row_index < taken; ++row_index) {
    AnswerRow row;
    row.values.reserve((*rows)[row_index].size());
    std::vector<engine::AggregateCell>& cells = (*rows)[row_index];
    for (size_t at = 0; at < cells.size(); ++at)
      row.values.push_back(row_value_of_cell(cells[at], forms[at]));
    answer.rows.push_back(std::move(row));
  }
  return answer;
}

}  // namespace zorvial::lang
