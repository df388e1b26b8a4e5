// The rows of the public spatial metadata relations, geometry_columns and spatial_ref_sys.
#pragma once

#include "lang/src/virtual/catalog_row_list.h"
#include "lang/src/virtual/catalog_snapshot.h"

namespace zorvial::lang {

CatalogRowList geometry_columns_rows(const CatalogSnapshot& snapshot);
CatalogRowList spatial_ref_sys_rows();

}  // namespace zorvial::lang
