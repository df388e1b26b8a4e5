// What EXPLAIN answers for a read of an edge table, composed without reading anything.
#pragma once

#include <string>

#include "lang/src/sql/plan/select/edge_rows_plan.h"

namespace zorvial::lang {

// Four lines, each ended by a line break:
//   statement: SELECT from edge table {table}
//   driver: edges of one end (docs/core/EDGE_TABLES.md §5.1), read when the statement runs
//   filter: {the end filter as compact JSON}
//   columns: {the output names joined by ", "}
std::string edge_select_explain_text(const EdgeRowsPlan& plan);

}  // namespace zorvial::lang
