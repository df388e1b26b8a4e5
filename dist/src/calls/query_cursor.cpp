/*
 * Runs a query plan to completion, stores each row as JSON text, and joins those texts into array
 * pages on demand. Errors can arise only while opening; paging just advances an index over the
 * stored rows.
 */
#include "dist/src/calls/query_cursor.h"

#include <utility>

#include "dist/ffi/answers.h"
#include "dist/src/calls/sql_answers.h"

namespace zorvial::dist {

using lang::PreparedPlan;

QueryCursor::QueryCursor(std::vector<std::string> rows, uint64_t page_size)
    : rows_(std::move(rows)), page_size_(page_size == 0 ? kDefaultQueryPageSize : page_size) {}

std::optional<std::string> QueryCursor::next_page() {
  // A query without rows ends here on the first call, so an empty array is never returned.
  if (next_ == rows_.size()) return std::nullopt;
  // Ten rows with page size 4 give pages of 4, 4 and 2.
  size_t end = next_ + static_cast<size_t>(std::min<uint64_t>(page_size_, rows_left()));
  std::string page = "[";
  for (size_t row = next_; row < end; ++row) {
    if (row > next_) page.push_back(',');
    page += rows_[row];
    // Swapping with a temporary frees the row's buffer, whereas clear() may keep its capacity.
    std::string().swap(rows_[row]);
  }
  page.push_back(']');
  next_ = end;
  return page;
}

DbResult<QueryCursor> open_query_cursor(const PreparedPlan& plan, lang::SqlDatabase& sql,
                                        std::string_view text, uint64_t page_size) {
  if (auto refusal = lang::paging_refusal(plan))
    return std::unexpected(DbError(lang::QlError::unsupported(std::string(*refusal))));
  auto outcome = lang::cursor_rows(sql, plan, page_size == 0 ? kDefaultQueryPageSize : page_size);
  if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
  std::vector<ResultRow> rows = ZV_TRY(query_result(std::move(*outcome), text));
  std::vector<std::string> objects;
  objects.reserve(rows.size());
  for (const ResultRow& row : rows) objects.push_back(answer_json(row_to_json(row)));
  return QueryCursor(std::move(objects), page_size);
}

}  // namespace zorvial::dist
