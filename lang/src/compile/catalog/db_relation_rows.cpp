/*
 * Gives an empty row list for tables, columns and indexes, whatever the snapshot holds.
 */
#include "lang/src/compile/catalog/db_relation_rows.h"

namespace zorvial::lang {

CatalogRowList db_tables_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList db_columns_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList db_indexes_rows(const CatalogSnapshot&) { return {}; }

}  // namespace zorvial::lang
