/*
 * Sends a parsed INSERT to the edge compiler or the row compiler by what its table name resolves
 * to, and wraps the plan it gets back as a Write statement. An error from resolving or compiling
 * ends the routing at once.
 */
#include "lang/src/compile/mod/write_routing.h"

#include <optional>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/compile/dml/insert_compile.h"
#include "lang/src/compile/write/write_target.h"
#include "lang/src/names/qualified_name.h"

namespace zorvial::lang {

namespace {

CompiledStatement routed_write(WritePlan::Variant plan) {
  return CompiledStatement{CompiledStatement::Write{WritePlan{std::move(plan)}}};
}

}  // namespace

QlResult<CompiledStatement> route_insert(CompileContext& context, InsertStatement insert) {
  const std::optional<WriteTarget> target = ZV_TRY(write_target(context, insert.table));
  // An empty target falls through to the row path as a plain table does. The columns may be moved
  // out in this branch because it returns; the row path still reads them.
  if (target && target->edge_table)
    return routed_write(
        ZV_TRY(compile_edge_insert(context, target->collection, insert.table, *target->edge_table,
                                   std::move(insert.columns), insert.rows, insert.on_conflict)));
  if (insert.columns.empty())
    return std::unexpected(QlError::unsupported(
        kernel::str_cat("INSERT INTO ", display_qualified_name(insert.table),
                        " VALUES with no column list: name the columns, `_key` among them")));
  return routed_write(ZV_TRY(
      compile_insert(context, insert.table, insert.columns, insert.rows, insert.on_conflict)));
}

}  // namespace zorvial::lang
