/*
 * Compiles the two schema statements as mirror images around one shared existence read: for CREATE
 * a schema that is present is the special case, for DROP one that is absent. The schema's name
 * moves into the plan, and the change itself is left to execution.
 */
#include "lang/src/sql/ddl/schema_ddl.h"

#include <string_view>
#include <utility>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/graph/schema_check.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

namespace {

// Whether `schema` exists in the view of the statement's transaction.
QlResult<bool> schema_present(CompileContext& context, std::string_view schema) {
  engine::Result<bool> exists = engine::schema_exists(engine::handle_lookup(context.db()), schema);
  if (!exists) return std::unexpected(sql_error_from_engine(std::move(exists.error())));
  return *exists;
}

}  // namespace

QlResult<WritePlan> compile_create_schema(CompileContext& context,
                                          CreateSchemaStatement statement) {
  if (ZV_TRY(schema_present(context, statement.name))) {
    // The notice is a successful result, not an error, so a repeated CREATE SCHEMA IF NOT EXISTS
    // succeeds without planning any work.
    if (statement.if_not_exists)
      return WritePlan{WritePlan::Notice{
          kernel::str_cat("CREATE SCHEMA IF NOT EXISTS ", statement.name,
                          ": the schema is already there, so nothing was created")}};
    return std::unexpected(
        QlError::engine(kernel::str_cat("schema `", statement.name, "` already exists")));
  }
  return WritePlan{WritePlan::CreateSchema{std::move(statement.name)}};
}

QlResult<WritePlan> compile_drop_schema(CompileContext& context, DropSchemaStatement statement) {
  // IF EXISTS makes no difference once the schema is found: the plan carries the name alone, so
  // execution cannot tell whether the clause was written.
  if (ZV_TRY(schema_present(context, statement.name)))
    return WritePlan{WritePlan::DropSchema{std::move(statement.name)}};
  if (statement.if_exists)
    return WritePlan{WritePlan::Notice{
        kernel::str_cat("DROP SCHEMA IF EXISTS ", statement.name, ": no such schema")}};
  return std::unexpected(
      QlError::engine(kernel::str_cat("no schema named `", statement.name, "`")));
}

}  // namespace zorvial::lang
