// The rows of the nine pg_catalog relations: pg_namespace, pg_class, pg_attribute, pg_type,
// pg_index, pg_indexes, pg_description, pg_constraint and pg_tables.
#pragma once

#include "lang/src/virtual/catalog_row_list.h"
#include "lang/src/virtual/catalog_snapshot.h"

namespace zorvial::lang {

CatalogRowList pg_namespace_rows(const CatalogSnapshot& snapshot);
CatalogRowList pg_class_rows(const CatalogSnapshot& snapshot);
CatalogRowList pg_attribute_rows(const CatalogSnapshot& snapshot);
CatalogRowList pg_type_relation_rows();
CatalogRowList pg_index_rows(const CatalogSnapshot& snapshot);
CatalogRowList pg_indexes_rows(const CatalogSnapshot& snapshot);
CatalogRowList pg_description_rows();
CatalogRowList pg_constraint_rows(const CatalogSnapshot& snapshot);
CatalogRowList pg_tables_rows(const CatalogSnapshot& snapshot);

}  // namespace zorvial::lang
