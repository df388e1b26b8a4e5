/*
 * Sorts edge rows by handing edge_row_less, with the column captured, to the stable merge sort, so
 * sorting and single comparisons follow one rule.
 */
#include "lang/src/run/edge_row_order.h"

#include "lang/src/virtual/catalog_value_order.h"
#include "lang/src/virtual/stable_merge_sort.h"

namespace zorvial::lang {

bool edge_row_less(size_t column, const EdgeRow& a, const EdgeRow& b) {
  return catalog_row_before(a, b, column);
}

void sort_edge_rows(std::vector<EdgeRow>& rows, size_t column) {
  stable_merge_sort(
      rows, [column](const EdgeRow& a, const EdgeRow& b) { return edge_row_less(column, a, b); });
}

}  // namespace zorvial::lang
