// The session-function SELECT: a SELECT without FROM of the functions a client calls when it
// connects (version(), current_database(), current_setting(...) ...), constants and
// equalities of two constants. Every value is a constant computed at prepare, and the answer
// is a catalog listing of one row, so nothing is read when it runs:
//   version()            version            "PostgreSQL 16.0 (zorvial 0.18.0)"
//   db_version()         db_version         "zorvial 0.18.0"
//   current_schema       current_schema     "public"
//   current_database()   current_database   "zorvial"
//   current_user ...     current_user       "postgres" (also user, session_user, current_role)
//   pg_backend_pid()     pg_backend_pid     the process id, read once per compilation
//   current_setting(n)   current_setting    the CLIENT_SETTINGS value normalize_setting_name
//                                           finds for n; NULL when none
//   postgis_version()    postgis_version    "3.4 USE_GEOS=0 USE_PROJ=0 USE_STATS=0"
//   a value              the function's name lower-cased for a call, else ?column?;
//                        read with read_catalog_value
//   a = b                ?column?           NULL when either side is NULL; else whether the
//                                           two are equal (session_values_equal)
// An alias names the column instead. The listing's driver note is "rows(session): one row of
// constants; no catalog is read" and its statement "SELECT {column names joined by ", "}".
// Only the value reads fail (their errors are returned), and the process id while the process
// id service is missing.
#pragma once

#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/system_select.h"
#include "lang/src/virtual/catalog_listing.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<CatalogListing> compile_session_select(CompileContext& context,
                                                              const std::vector<SystemItem>& items);

// Whether two non-null values are equal. Numbers compare by value whatever their kind (Int 1
// equals Float 1.0; NaN equals nothing; 0.0 equals -0.0), JSON numbers likewise; other values
// are equal only within one kind: texts byte for byte, ids by collection and sequence, Missing
// only to Missing, JSON structurally (objects by their members, arrays element by element).
bool session_values_equal(const RowValue& a, const RowValue& b);

}  // namespace zorvial::lang
