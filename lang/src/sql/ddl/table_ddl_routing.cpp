/*
 * Sorts CREATE TABLE statements between the row table and edge table compilers and passes ALTER
 * TABLE straight on. The name check runs first, so it covers both kinds of table.
 */
#include "lang/src/sql/ddl/table_ddl_routing.h"

#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/sql/ddl/alter_table.h"
#include "lang/src/sql/ddl/catalog_relation_names.h"
#include "lang/src/sql/ddl/create_edge_table.h"
#include "lang/src/sql/ddl/create_table.h"

namespace zorvial::lang {

bool declares_edge_table(const CreateTableStatement& statement) {
  if (!statement.primary_key.empty()) return true;
  for (const auto& column : statement.columns)
    if (column.references) return true;
  return false;
}

QlResult<WritePlan> route_create_table(CompileContext& context, CreateTableStatement statement) {
  // Taken before the statement is moved into a compiler, because the refusals below print it.
  const std::string table = display_qualified_name(statement.name);
  ZV_TRY(refuse_catalog_relation_name(context, kernel::str_cat("CREATE TABLE ", table),
                                      statement.name));
  // Row tables leave here, ahead of the UNIQUE test, so their UNIQUE clauses reach create_table
  // untouched.
  if (!declares_edge_table(statement)) return create_table(context, std::move(statement));
  // UNIQUE can stand at table level or on a single column; either form sets the flag and is
  // refused.
  bool unique = !statement.unique.empty();
  for (const auto& column : statement.columns) unique = unique || column.unique;
  if (unique)
    return std::unexpected(
        QlError::unsupported(kernel::str_cat("UNIQUE on edge table `", table,
                                             "`: an edge table's uniqueness is its PRIMARY KEY "
                                             "(docs/core/EDGE_TABLES.md §3)")));
  return create_edge_table(context, std::move(statement));
}

QlResult<WritePlan> route_alter_table(CompileContext& context, AlterTableStatement statement) {
  return alter_table(context, std::move(statement));
}

}  // namespace zorvial::lang
