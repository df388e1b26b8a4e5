// The rows of db_tables, db_columns and db_indexes, with the names their kind, family and state
// columns print.
#pragma once

#include "lang/src/virtual/catalog_row_list.h"
#include "lang/src/virtual/catalog_snapshot.h"

namespace zorvial::lang {

CatalogRowList db_tables_rows(const CatalogSnapshot& snapshot);
CatalogRowList db_columns_rows(const CatalogSnapshot& snapshot);
CatalogRowList db_indexes_rows(const CatalogSnapshot& snapshot);

}  // namespace zorvial::lang
