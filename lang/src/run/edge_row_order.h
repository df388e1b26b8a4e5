// The order of edge rows: the rule catalog rows sort by, applied to the cells of one row
// column, and the stable sort that uses it.
#pragma once

#include <cstddef>
#include <vector>

#include "lang/src/base/row_value.h"

namespace zorvial::lang {

// One edge row: a cell per row column of the plan, in row-column order.
using EdgeRow = std::vector<RowValue>;

// Whether `a` sorts before `b` on cell `column`: the two cells compared as catalog values;
// when they are equal or incomparable (a Null or Missing takes part), their value texts
// decide, byte by byte, a proper prefix first. REQUIRES: `column` is below both rows' sizes.
bool edge_row_less(size_t column, const EdgeRow& a, const EdgeRow& b);

// Sorts `rows` ascending by edge_row_less on `column`, keeping rows that compare alike in
// their order. Finishes for any input, also where the comparison over mixed kinds is no
// strict weak order.
void sort_edge_rows(std::vector<EdgeRow>& rows, size_t column);

}  // namespace zorvial::lang
