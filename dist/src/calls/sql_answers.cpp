#include "dist/src/calls/sql_answers.h"

namespace zorvial::dist {

std::string normalised_sql(std::string_view sql) { return std::string(sql); }

DbResult<std::vector<ResultRow>> query_result(lang::StatementOutcome, std::string_view sql) {
  return std::unexpected(
      DbError::refused("Db::query on `" + normalised_sql(sql) + "`", "not built yet"));
}

DbResult<uint64_t> execute_result(lang::StatementOutcome, std::string_view sql) {
  return std::unexpected(
      DbError::refused("Db::execute on `" + normalised_sql(sql) + "`", "not built yet"));
}

engine::JsonValue row_to_json(const ResultRow&) { return engine::JsonValue(); }

std::string rows_to_json_text(const std::vector<ResultRow>&) { return "[]"; }

}  // namespace zorvial::dist
