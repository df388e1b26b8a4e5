/*
 * Gives an empty row list for each of these relations. The functions return plain lists rather
 * than results, so an empty answer carries no error, and those that take a snapshot do not read
 * it.
 */
#include "lang/src/compile/catalog/pg_catalog_rows.h"

namespace zorvial::lang {

CatalogRowList pg_namespace_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList pg_class_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList pg_attribute_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList pg_type_relation_rows() { return {}; }
CatalogRowList pg_index_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList pg_indexes_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList pg_description_rows() { return {}; }
CatalogRowList pg_constraint_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList pg_tables_rows(const CatalogSnapshot&) { return {}; }

}  // namespace zorvial::lang
