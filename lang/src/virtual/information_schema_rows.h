// The rows of the five information_schema relations: schemata, tables, columns,
// table_constraints and key_column_usage.
#pragma once

#include "lang/src/virtual/catalog_row_list.h"
#include "lang/src/virtual/catalog_snapshot.h"

namespace zorvial::lang {

CatalogRowList schemata_rows(const CatalogSnapshot& snapshot);
CatalogRowList tables_rows(const CatalogSnapshot& snapshot);
CatalogRowList columns_rows(const CatalogSnapshot& snapshot);
CatalogRowList table_constraints_rows(const CatalogSnapshot& snapshot);
CatalogRowList key_column_usage_rows(const CatalogSnapshot& snapshot);

}  // namespace zorvial::lang
