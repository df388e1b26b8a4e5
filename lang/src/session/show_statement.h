// SHOW, answered at prepare as a finished catalog listing:
//   SHOW TABLES, SHOW EDGES   every row of db_tables, db_edges;
//   SHOW INDEXES [ON t]       db_indexes' name, family, field, expression and state, with ON t
//                             only the rows whose `table` is t's display name (t unresolved: a
//                             missing table lists nothing);
//   SHOW t                    when a collection is named t, db_columns' name, kind,
//                             declared_type, position, not_null and has_default of its rows;
//                             else, for a client setting, one row holding its constant;
//   SHOW CREATE TABLE t       one row holding t's DDL (show_create_table.h).
// A collection shadows a client setting of the same name. Every answer reflects the catalog at
// prepare, so none is served again from the plan cache.
#pragma once

#include <optional>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/session_statements.h"

namespace zorvial::lang {

// The constant SHOW reports for the client setting `name` (normalize_setting_name), or none.
std::optional<std::string_view> client_setting_value(std::string_view name);

// CompiledStatement::Catalog, not reusable. Errors: unsupported "SHOW {}: there is no collection
// of that name and no client setting of that name. `SHOW TABLES` lists the collections"; SHOW
// CREATE TABLE's "no collection named `{}`"; the listing's and the catalog reads' errors.
[[nodiscard]] QlResult<CompiledStatement> compile_show(CompileContext& context,
                                                       const ShowStatement& show);

}  // namespace zorvial::lang
