#include "core/engine/src/query/exec/rank/page_emission.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/exec/page/page_assembly.h"

namespace zorvial::engine {

namespace {

// Orders, cuts, assembles and books one page. The query's continuation state is written only
// after both assembly and booking succeeded, so a failed page leaves it as it was.
QResult<QueryPage> emit_page(RankingInputs& inputs, Winners& winners, bool keep_arrival_order,
                             std::optional<std::unordered_set<uint64_t>> seen,
                             std::optional<ApproximationReport> approximation) {
  PreparedQuery& query = inputs.query;
  std::vector<Winner>& items = winners.items;
  if (!keep_arrival_order && items.size() >= 2) sort_by_rank(items, inputs.descending);
  const uint64_t collected = items.size();
  const bool more = collected > inputs.take;
  const bool full = collected == inputs.keep_bound;
  std::vector<Winner> tail;
  if (more) {
    // The rows after the page go back to the next walk, which must deliver them again.
    if (seen)
      for (uint64_t position = inputs.take; position < collected; ++position)
        seen->erase(items[position].sequence);
    if (walk_is_final(query))
      tail = split_off(items, inputs.take);
    else
      items.erase(items.begin() + static_cast<ptrdiff_t>(inputs.take), items.end());
  }
  std::vector<PageRow> rows = ZV_TRY(assemble_page(query, items, inputs.meter));
  QueryPage page = ZV_TRY(finish_page(query, std::move(rows), items, more, std::move(approximation),
                                      inputs.meter.work()));
  if (seen) query.page.seen = std::move(*seen);
  if (!tail.empty()) {
    std::reverse(tail.begin(), tail.end());
    query.page.carried = std::move(tail);
    query.page.source_open = full;
  }
  return page;
}

}  // namespace

QResult<QueryPage> emit_ranked_page(RankingInputs& inputs, Winners winners,
                                    std::optional<ApproximationReport> approximation) {
  return emit_page(inputs, winners, false, std::nullopt, std::move(approximation));
}

QResult<QueryPage> emit_walked_page(RankingInputs& inputs, DriverCursor cursor, RowCursor /*rows*/,
                                    Winners winners,
                                    std::optional<ApproximationReport> approximation) {
  const bool driver_order = inputs.walk_order == WalkOrder::kWinnerOrder;
  std::optional<std::unordered_set<uint64_t>> seen;
  if (driver_order)
    if (auto* geometry = std::get_if<GeometryWalk>(&cursor.walk()))
      seen = std::move(geometry->seen);
  const bool keep_arrival_order = driver_order && winners.mode == Winners::Mode::List;
  // The cursor and the row reader, taken over, are released when this returns.
  return emit_page(inputs, winners, keep_arrival_order, std::move(seen), std::move(approximation));
}

}  // namespace zorvial::engine
