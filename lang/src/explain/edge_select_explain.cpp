/*
 * Builds the text from the plan's fields alone, with no database handle, so it can state the
 * filter and the columns but no row counts.
 */
#include "lang/src/explain/edge_select_explain.h"

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

std::string edge_select_explain_text(const EdgeRowsPlan& plan) {
  std::string columns;
  for (const std::string& name : plan.output_names) {
    // Puts the separator before every name but the first; a plan without output names leaves
    // "columns: " with nothing after it.
    if (!columns.empty()) columns += ", ";
    columns += name;
  }
  return kernel::str_cat("statement: SELECT from edge table ", plan.table,
                         "\ndriver: edges of one end (docs/core/EDGE_TABLES.md §5.1), read when "
                         "the statement runs\nfilter: ",
                         engine::to_json_text(plan.end_filter), "\ncolumns: ", columns, "\n");
}

}  // namespace zorvial::lang
