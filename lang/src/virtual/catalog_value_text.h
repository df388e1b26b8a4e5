// These files: the emulated catalog relations answered as finished listings at prepare: the
// value texts (this file), the value order and row order (catalog_value_order.h), the stable
// sort every in-memory row order uses (stable_merge_sort.h, catalog_row_sort.h),
// de-duplication (distinct_rows.h), the WHERE filters (catalog_filter.h), relation and column
// names (catalog_columns.h), the listing (catalog_listing.h) with its two compilers, SELECT
// (compile_catalog_select.h) and SHOW (compile_catalog_listing.h), and the rows of pg_type
// (pg_type_rows.h).
//
// The text of one catalog value, as the listing's EXPLAIN prints filter values and as the row
// order and DISTINCT compare values that are otherwise equal or incomparable:
//   Missing  MISSING          Null  NULL             Bool  TRUE or FALSE
//   Int      -12              Float 1, 0.25, 1000000000000000000000, NaN, inf, -inf
//   Text     'it's' (between single quotes, inner quotes not doubled)
//   Json     compact JSON text                      Id    7:42 (collection:sequence)
// A float is written with the shortest digits that read back to the same 64-bit float, and
// never with an exponent.
#pragma once

#include <string>
#include <vector>

#include "lang/src/base/row_value.h"

namespace zorvial::lang {

std::string render_catalog_value(const RowValue& value);

// render_catalog_value of each value, in order.
std::vector<std::string> catalog_value_texts(const std::vector<RowValue>& values);

}  // namespace zorvial::lang
