/*
 * Cuts the next page off the end of the carried winners, assembles its rows and finishes it. The
 * winners leave the list before the work that can fail, so both error paths put them back.
 */
#include "core/engine/src/query/exec/run/stash_page.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/engine/src/query/exec/page/page_assembly.h"

namespace zorvial::engine {

namespace {

// Puts the page's winners (in delivery order) back on the carried list, best last.
void restore(std::vector<Winner>& carried, std::vector<Winner>& winners) {
  // The winners were reversed into delivery order, so a second reversal regains the carried order
  // before they are appended.
  std::reverse(winners.begin(), winners.end());
  carried.insert(carried.end(), std::make_move_iterator(winners.begin()),
                 std::make_move_iterator(winners.end()));
}

}  // namespace

QResult<QueryPage> serve_carried_page(PreparedQuery& query, uint64_t page_size,
                                      BudgetMeter& meter) {
  std::vector<Winner>& carried = query.page.carried;
  const uint64_t held = carried.size();
  // With 5 winners held and a page size of 2, take is 2, split stands at index 3 and more is true
  // because 5 > 2.
  const uint64_t take = std::min(held, page_size);
  const bool more = held > page_size || query.page.source_open;
  const auto split = carried.end() - static_cast<std::ptrdiff_t>(take);
  std::vector<Winner> winners(std::make_move_iterator(split),
                              std::make_move_iterator(carried.end()));
  carried.erase(split, carried.end());
  std::reverse(winners.begin(), winners.end());

  QResult<std::vector<PageRow>> rows = assemble_page(query, winners, meter);
  if (!rows) {
    restore(carried, winners);
    return std::unexpected(std::move(rows).error());
  }
  Result<QueryPage> page =
      finish_page(query, std::move(*rows), winners, more, std::nullopt, meter.work());
  if (!page) {
    restore(carried, winners);
    return std::unexpected(QueryError(std::move(page).error()));
  }
  return std::move(*page);
}

}  // namespace zorvial::engine
