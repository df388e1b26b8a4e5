/*
 * Gives a table its display name, and answers a request for a snapshot with the not_built error.
 */
#include "lang/src/compile/catalog/catalog_snapshot.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<CatalogSnapshot> take_catalog_snapshot(engine::Database&) {
  return std::unexpected(not_built("the catalog snapshot"));
}

// The schema is compared exactly, letter case included.
std::string table_display_name(const CatalogTable& table) {
  return table.schema == "public" ? table.name : table.schema + "." + table.name;
}

}  // namespace zorvial::lang
