/*
 * Checks that every row has the order column before any row is moved, then sorts through the
 * shared template with that column's value as key.
 */
#include "lang/src/virtual/catalog_row_sort.h"

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {

void sort_catalog_rows(std::vector<std::vector<RowValue>>& rows, size_t column) {
  for (const std::vector<RowValue>& row : rows)
    if (column >= row.size()) kernel::panic("sort_catalog_rows: the order column is in every row");
  sort_rows_by_catalog_value(
      rows, [column](const std::vector<RowValue>& row) -> const RowValue& { return row[column]; });
}

}  // namespace zorvial::lang
