/*
 * Wraps listing rows as an answer without converting their values: a JSON null or number stays a
 * Json cell. Each row keeps its own length, so the caller supplies one value per column.
 */
#include "lang/src/run/row_answer.h"

namespace zorvial::lang {

RowAnswer collect_result_columns(std::span<const std::string> columns,
                                 std::span<const std::vector<engine::JsonValue>> rows) {
  RowAnswer answer;
  answer.columns.assign(columns.begin(), columns.end());
  answer.rows.reserve(rows.size());
  for (const std::vector<engine::JsonValue>& row : rows) {
    AnswerRow out;
    out.values.reserve(row.size());
    for (const engine::JsonValue& value : row) out.values.push_back(RowValue::json(value));
    answer.rows.push_back(std::move(out));
  }
  return answer;
}

}  // namespace zorvial::lang
