// De-duplication of projected catalog rows (SELECT DISTINCT over a catalog relation).
//
// A row's key is the texts of its values (catalog_value_texts) joined by U+0001; a row is kept
// when no earlier kept row has the same key, so rows are duplicates exactly when their values
// render alike: Int 1 and Float 1.0 in one column make rows equal, Int 1 and Text '1' do not.
// The kept rows keep their order. Keys are compared by a linear search: the listings are small.
#pragma once

#include <vector>

#include "lang/src/base/row_value.h"

namespace zorvial::lang {

void retain_distinct_rows(std::vector<std::vector<RowValue>>& rows);

}  // namespace zorvial::lang
