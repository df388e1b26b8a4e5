// A table may not take the name of an emulated catalog relation (db_tables, pg_class,
// geometry_columns, ...): a SELECT consults the catalog relations before the collections, so
// such a table could be written and never read back.
#pragma once

#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang {

// Refuses (unsupported) "{head}: `{name}` is the name of a catalog relation, which a SELECT
// reads instead of the table; choose another name" when the catalog_view service finds the
// table name `qualified` (internal form, looked up by its display name, as a FROM name is).
[[nodiscard]] QlResult<void> refuse_catalog_relation_name(const CompileContext& context,
                                                          std::string_view head,
                                                          std::string_view qualified);

}  // namespace zorvial::lang
