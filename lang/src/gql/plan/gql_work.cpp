/*
 * Folds the work measured for single pages into running totals, with sums for what is counted and
 * peaks for what is held.
 */
#include "lang/src/gql/plan/gql_work.h"

#include <algorithm>
#include <limits>

namespace zorvial::lang {

namespace {

uint64_t saturating_sum(uint64_t a, uint64_t b) {
  // Compares b with the room left above a, so the addition cannot wrap: with a two below the
  // maximum and b = 5, the result is the maximum.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

void GqlWork::absorb(const GqlWork& other) {
  binding_rows = saturating_sum(binding_rows, other.binding_rows);
  path_states = saturating_sum(path_states, other.path_states);
  queue_entries = std::max(queue_entries, other.queue_entries);
  predecessor_arcs = std::max(predecessor_arcs, other.predecessor_arcs);
  sort_bytes = std::max(sort_bytes, other.sort_bytes);
  list_bytes = std::max(list_bytes, other.list_bytes);
}

void GqlRunTotals::absorb_page(const engine::QueryWork& page_work, const GqlWork& page_gql,
                               uint64_t page_rows) {
  // The engine folds into its own record, so the totals are copied in and back out.
  engine::ExplainTotals totals{work, rows, pages};
  engine::absorb_page(totals, page_work, page_rows);
  work = totals.work;
  rows = totals.rows;
  pages = totals.pages;
  gql.absorb(page_gql);
}

}  // namespace zorvial::lang
