// The answers of the SQL calls: a statement's outcome turned into the rows or the count a call
// wants, or into the refusal of an outcome of the wrong shape, and a result row as its JSON
// object.
//
// A refusal's call part shows the SQL text normalised: leading and trailing Unicode White_Space
// removed and every inner run of it replaced by one blank.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "dist/ffi/db_error.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// One row handed to a caller: its values in column order and the answer's column names, one
// list shared by every row of the answer.
struct ResultRow {
  std::vector<lang::RowValue> values;
  std::shared_ptr<const std::vector<std::string>> columns;
  std::optional<engine::EntityId> entity;
};

std::string normalised_sql(std::string_view sql);

// Rows: the answer's rows in order. Written, Plan, Message: Refused "Db::query on `{sql}`" with
// "the statement writes rows rather than returning them: use Db::execute", "an EXPLAIN returns a
// plan and not rows: use Db::explain" or "the statement returns no rows: {message}".
[[nodiscard]] DbResult<std::vector<ResultRow>> query_result(lang::StatementOutcome outcome,
                                                            std::string_view sql);

// Written n: n; Message: 0. Rows, Plan: Refused "Db::execute on `{sql}`" with "the statement
// returns rows: use Db::query or Db::stream" or "an EXPLAIN returns a plan: use Db::explain".
[[nodiscard]] DbResult<uint64_t> execute_result(lang::StatementOutcome outcome,
                                                std::string_view sql);

// The row's JSON object: the first min(values, columns) positions, Missing left out, the later of
// two equal names winning; members in byte order of their names.
engine::JsonValue row_to_json(const ResultRow& row);

// The compact JSON text of the rows' objects as one array ("[]" for none).
std::string rows_to_json_text(const std::vector<ResultRow>& rows);

}  // namespace zorvial::dist
