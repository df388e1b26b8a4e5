// The rows one catalog relation builder answers: one list of values per row, in the relation's
// column order.
#pragma once

#include <vector>

#include "lang/src/base/row_value.h"

namespace zorvial::lang {

using CatalogRowList = std::vector<std::vector<RowValue>>;

}  // namespace zorvial::lang
