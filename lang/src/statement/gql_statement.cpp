/*
 * Runs a planned GQL query and delivers its result either as text rows or as an EXPLAIN text. Both
 * paths bind the plan and receive pages through a callback: the row path converts and collects
 * them, the explain path only adds up their work and row counts.
 */
#include "lang/src/statement/gql_statement.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "lang/src/explain/gql/explain_gql.h"
#include "lang/src/gql/run/result_json.h"

namespace zorvial::lang {

std::vector<GqlColumn> gql_output_columns(const GqlPlan& plan) {
  // Names and types are paired by index, so unequal lengths would read past the shorter vector.
  if (plan.columns.size() != plan.column_types.size())
    kernel::panic("lang/src/statement: a GQL plan has one type per returned column");
  std::vector<GqlColumn> columns;
  columns.reserve(plan.columns.size());
  for (size_t index = 0; index < plan.columns.size(); ++index) {
    columns.push_back(GqlColumn{plan.columns[index], plan.column_types[index]});
  }
  return columns;
}

QlResult<void> emit_gql_rows(const AnswerRowConsumer& consume, std::span<const GqlColumn> columns,
                             std::span<const engine::GqlRow> rows) {
  // Shared by reference between the loop and the composite callback. While column 0 is converted,
  // value_to_text has already advanced it to 1, so the callback reads columns[0].
  size_t position = 0;
  // value_to_text has moved past the column it converts when it asks for a composite's JSON.
  const GqlCompositeJson composite = [&](const GqlValue& value, std::string_view column) {
    return list_item_to_json(value, columns[position - 1].type, column);
  };
  for (const engine::GqlRow& row : rows) {
    // A row may be wider than the returned columns: with 2 columns and 3 values, the span below
    // passes on the first 2. A narrower row would make that span read out of bounds.
    if (row.size() < columns.size())
      kernel::panic("lang/src/statement: a GQL result row holds a value for every returned column");
    const std::span<const GqlValue> returned(row.data(), columns.size());
    AnswerRow answer;
    answer.values.reserve(columns.size());
    // Without this reset the second row would start where the first one ended.
    position = 0;
    while (true) {
      std::optional<RowValue> value = ZV_TRY(value_to_text(columns, returned, position, composite));
      if (!value) break;
      answer.values.push_back(std::move(*value));
    }
    // An error from the consumer stops the loop; rows already passed to it are not taken back.
    ZV_TRY(consume(std::move(answer)));
  }
  return {};
}

QlResult<RowAnswer> run_gql_rows(engine::Database& db, const GqlPlan& plan,
                                 const std::vector<ParamValue>& params,
                                 const engine::StatementStop& stop,
                                 std::optional<uint64_t> ef_search, uint32_t page_rows) {
  const std::vector<GqlColumn> columns = gql_output_columns(plan);
  RowAnswer answer;
  answer.columns = plan.columns;
  const AnswerRowConsumer keep = [&](AnswerRow row) -> QlResult<void> {
    answer.rows.push_back(std::move(row));
    return {};
  };
  const GqlRun run{db, params, page_rows, gql_run_limits(stop.deadline), stop.interrupt, ef_search};
  ZV_TRY(bind_plan(plan, run, [&](GqlPage& page) -> QlResult<void> {
    // Room for the page at once, still growing geometrically over many pages.
    const size_t wanted = answer.rows.size() + page.rows.size();
    // Doubling avoids moving all rows again for each page. With capacity 100 full and a page of
    // 10, wanted is 110 and 200 is reserved; the first page reserves exactly its own size.
    if (wanted > answer.rows.capacity())
      answer.rows.reserve(std::max(wanted, 2 * answer.rows.capacity()));
    return emit_gql_rows(keep, columns, page.rows);
  }));
  return answer;
}

QlResult<std::string> explain_gql_statement(engine::Database& db, const GqlPlan& plan,
                                            const std::vector<ParamValue>& params,
                                            std::span<const std::string> notices,
                                            const engine::StatementStop& stop,
                                            std::optional<uint64_t> ef_search) {
  GqlRunTotals totals;
  const GqlRun run{db,       params, kMaxGqlPageRows, gql_run_limits(stop.deadline), stop.interrupt,
                   ef_search};
  ZV_TRY(bind_plan(plan, run, [&](GqlPage& page) -> QlResult<void> {
    // Rows are counted but never converted to text, so a conversion error that run_gql_rows would
    // report does not show up here.
    totals.absorb_page(page.work, page.gql, page.rows.size());
    return {};
  }));
  return explain_gql(db, plan, notices, totals);
}

QlResult<engine::JsonValue> gql_value_json(const GqlValue& value, std::string_view column) {
  // No plan column supplies a type here, so it is derived from the value: a list brings its
  // element type, anything else follows from its kind.
  const engine::GqlType type = value.kind() == GqlValue::Kind::List
                                   ? engine::GqlType::list(value.as_list().elem())
                                   : engine::type_of_kind(value.kind());
  return list_item_to_json(value, type, column);
}

}  // namespace zorvial::lang
