/*
 * Flattens the table name before joining, so the schema separator inside it does not reach the
 * index name.
 */
#include "lang/src/compile/write/unique_key_index_name.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/names/qualified_name.h"

namespace zorvial::lang {

std::string unique_key_index_name(std::string_view table, std::string_view column) {
  return kernel::str_cat(flatten_qualified_name(table), "_", column, "_key");
}

}  // namespace zorvial::lang
