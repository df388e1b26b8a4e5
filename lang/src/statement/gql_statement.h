// A planned GQL statement run on an open database: its plan bound and pulled page by page, each
// result row turned into an answer row of SQL values, column by column, with the returned
// columns' declared types.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/run/bind_plan.h"
#include "lang/src/gql/run/gql_row_value.h"
#include "lang/src/run/row_answer.h"

namespace zorvial::lang {

// The answer rows a statement's consumer takes, one call per row.
using AnswerRowConsumer = std::function<QlResult<void>(AnswerRow row)>;

// The returned columns of `plan`: names and declared types, in order.
std::vector<GqlColumn> gql_output_columns(const GqlPlan& plan);

// Turns each row of `rows`, in order, into an answer row (values paired with `columns`; no row
// identity) and hands it to `consume`. A row wider than the columns (the hidden sort columns of
// the last stage) pairs only the columns; a narrower one is a broken invariant (panic). Errors:
// the first conversion error (value_to_text's, with composite values through
// list_item_to_json), which drops that row; the consumer's error.
[[nodiscard]] QlResult<void> emit_gql_rows(const AnswerRowConsumer& consume,
                                           std::span<const GqlColumn> columns,
                                           std::span<const engine::GqlRow> rows);

// Runs `plan` to its end with `params` under `stop` (its interrupt and deadline reach every
// page; every work limit is lifted, the memory caps stay) in pages of `page_rows`, with
// `ef_search` the statement's setting as it runs, and answers
// its rows under the returned column names. Errors: bind_plan's and emit_gql_rows'.
[[nodiscard]] QlResult<RowAnswer> run_gql_rows(engine::Database& db, const GqlPlan& plan,
                                               const std::vector<ParamValue>& params,
                                               const engine::StatementStop& stop,
                                               std::optional<uint64_t> ef_search,
                                               uint32_t page_rows = kMaxGqlPageRows);

// The EXPLAIN text of `plan` (explain_gql) after running it to its end with `params` under
// `stop`, as run_gql_rows does, its pages counted and dropped. Errors: the run's, then
// explain_gql's; no text then.
[[nodiscard]] QlResult<std::string> explain_gql_statement(engine::Database& db, const GqlPlan& plan,
                                                          const std::vector<ParamValue>& params,
                                                          std::span<const std::string> notices,
                                                          const engine::StatementStop& stop,
                                                          std::optional<uint64_t> ef_search);

// The composite conversion of a value standing alone (its own kind's type; a list its own
// element type): CompileSeams::gql_composite_json.
[[nodiscard]] QlResult<engine::JsonValue> gql_value_json(const GqlValue& value,
                                                         std::string_view column);

}  // namespace zorvial::lang
