/*
 * Derives bare names, error text and index names by splitting, displaying or flattening a
 * qualified table name.
 */
#include "lang/src/sql/plan/write/table_names.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"

namespace zorvial::lang {

std::string bare_relation_name(std::string_view qualified) {
  return std::string(split_qualified_name(qualified).second);
}

QlError no_table_named(std::string_view qualified) {
  return QlError::engine(
      kernel::str_cat("no table named `", display_qualified_name(qualified), "`"));
}

// Table `users` in schema public with column `email` gives `users_email_key`; whether that name is
// free is not checked.
std::string unique_key_index_name(std::string_view table, std::string_view column) {
  return kernel::str_cat(flatten_qualified_name(table), "_", column, "_key");
}

}  // namespace zorvial::lang
