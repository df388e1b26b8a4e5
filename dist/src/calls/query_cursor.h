// Query cursors: the rows of one SQL query, run to its end when the cursor opens and handed out a
// page at a time.
//
// A query cursor is a finished result. Its open runs the plan on the view the caller holds and
// turns every result row into its compact JSON object text before the cursor exists; paging
// only splits that list. So the cursor keeps no lock, no snapshot and no plan, later writes
// never change it, and it refers to nothing outside itself.
// (1) The rows come out in the order the query produced them, each once.
// (2) A page holds 1 to page-size rows; after the last row every page is the end.
// (3) A GQL query is pulled from its plan in pages of the cursor's size, so that size is also
//     the binder's page: above 8192 rows the open fails.
// Thread-safety: one thread at a time; any thread may page or release it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dist/ffi/db_error.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// The page size a query cursor opened with page size 0 uses.
inline constexpr uint64_t kDefaultQueryPageSize = 4096;

class QueryCursor {
 public:
  // A cursor over `rows` (each a compact JSON object text); page size 0 stands for 4096.
  QueryCursor(std::vector<std::string> rows, uint64_t page_size);

  // The next page: the compact JSON text of an array of one to page-size rows, or nothing once
  // every row was handed out. A row's text is released as its page is made.
  std::optional<std::string> next_page();

  uint64_t page_size() const { return page_size_; }
  size_t rows_left() const { return rows_.size() - next_; }

 private:
  std::vector<std::string> rows_;
  size_t next_ = 0;
  uint64_t page_size_;
};

// Runs `plan` on `sql` to its end and answers the cursor over its rows. Only the kinds that
// produce rows page: a row SELECT, a catalog listing, an edge-table read, a GQL query. Errors
// (nothing runs for a refused kind): Unsupported "an EXPLAIN pages no rows: it is one text
// answer" for an explained catalog listing; Unsupported "this statement is not a row SELECT and
// pages no rows" for an aggregate, an EXPLAIN, a write or a notice; for a GQL query with a page
// size above 8192, the binder's engine InvalidInput "a GQL page holds 1..8192 rows" (before any
// row is read); the run's own error. `text` is the statement's SQL, for a refusal of an answer
// of the wrong shape.
[[nodiscard]] DbResult<QueryCursor> open_query_cursor(const lang::PreparedPlan& plan,
                                                      lang::SqlDatabase& sql, std::string_view text,
                                                      uint64_t page_size);

}  // namespace zorvial::dist
