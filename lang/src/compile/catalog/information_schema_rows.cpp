/*
 * Gives an empty row list for each of these relations without reading the snapshot, so callers get
 * a plain list and no error path.
 */
#include "lang/src/compile/catalog/information_schema_rows.h"

namespace zorvial::lang {

CatalogRowList schemata_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList tables_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList columns_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList table_constraints_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList key_column_usage_rows(const CatalogSnapshot&) { return {}; }

}  // namespace zorvial::lang
