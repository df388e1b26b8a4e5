/*
 * Gives empty row lists for both relations, with no error path.
 */
#include "lang/src/compile/catalog/spatial_catalog_rows.h"

namespace zorvial::lang {

CatalogRowList geometry_columns_rows(const CatalogSnapshot&) { return {}; }
CatalogRowList spatial_ref_sys_rows() { return {}; }

}  // namespace zorvial::lang
