// The rows of pg_catalog.pg_type: one row of 18 values per type descriptor, in the
// descriptors' order and in pg_type's column order:
//   oid, typname, typnamespace, typowner 10, typlen, typbyval (length > 0), typtype "b",
//   typcategory, typispreferred false, typisdefined true, typdelim ",", typrelid 0, typelem,
//   typarray, typnotnull false, typbasetype 0, typtypmod -1, typndims 0.
#pragma once

#include <vector>

#include "lang/src/base/row_value.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

std::vector<std::vector<RowValue>> collect_catalog_rows(std::vector<PgTypeDescriptor> types);

}  // namespace zorvial::lang
