/*
 * Derives a page's bounds from the query's limit, the rows already returned and the member's page
 * cap.
 */
#include <algorithm>

#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"

namespace zorvial::engine {

uint64_t DriveMember::page_cap() const {
  switch (kind) {
    case Kind::SelectRun:
    case Kind::PlanExplanation:
      return kStatementPageCap;
    case Kind::SqlCompilation:
      return kSqlCompilationPageCap;
    case Kind::GqlRuntime:
      return kGqlPageCap;
    case Kind::PagingCursor:
      break;
  }
  return page_size;
}

PageBounds page_bounds(const PreparedQuery& query, uint64_t page_cap) {
  PageBounds bounds;
  const uint64_t delivered = query.page.rows_output;
  bounds.remaining = kBudgetUnlimited;
  // The comparison keeps the unsigned subtraction from wrapping: limit 10,000 with 8,192 delivered
  // leaves 1,808.
  if (query.limit) bounds.remaining = *query.limit > delivered ? *query.limit - delivered : 0;
  bounds.page_size = std::min(bounds.remaining, page_cap);
  // With 300 remaining and a cap of 256, the page size is 256 and the fetch bound 257. A final
  // walk then raises the keep bound to 300.
  bounds.fetch_bound = bounds.page_size + (bounds.remaining > page_cap ? 1 : 0);
  bounds.keep_bound = bounds.fetch_bound;
  if (walk_is_final(query))
    bounds.keep_bound = std::max(bounds.keep_bound, std::min(bounds.remaining, kFinalWalkKeep));
  return bounds;
}

}  // namespace zorvial::engine
