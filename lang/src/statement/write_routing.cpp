/*
 * Turns each parsed write statement into a compiled write plan, choosing between the row compilers
 * and the edge-table ones. A route first asks write_target about the table: a target that carries
 * an edge table binding takes the edge branch or a refusal, while an empty result falls through to
 * the row path, whose own lookup reports the missing name. Each successful route ends in
 * routed_write, and an error from an earlier step returns before that wrapper is reached. The
 * routes keep no state of their own and share only the compile context passed in.
 */
#include "lang/src/statement/write_routing.h"

#include <optional>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/where/edge_where_object.h"
#include "lang/src/sql/plan/write/compile_delete.h"
#include "lang/src/sql/plan/write/compile_update.h"
#include "lang/src/sql/plan/write/insert_compile.h"
#include "lang/src/sql/plan/write/write_target.h"

namespace zorvial::lang {

namespace {

// Takes whichever plan alternative the caller compiled and moves it through both wrappers, so the
// routes need not name the plan's kind.
CompiledStatement routed_write(WritePlan::Variant plan) {
  return CompiledStatement{CompiledStatement::Write{WritePlan{std::move(plan)}}};
}

QlError edge_table_has_no_key(std::string_view table) {
  return QlError::unsupported(kernel::str_cat("`", display_qualified_name(table),
                                              "` is an edge table and has no `_key`: name an end "
                                              "in the WHERE (docs/core/EDGE_TABLES.md §4)"));
}

}  // namespace

QlResult<CompiledStatement> route_insert(CompileContext& context, InsertStatement insert) {
  const std::optional<WriteTarget> target = ZV_TRY(write_target(context, insert.table));
  // Both tests are needed: an empty target must not be dereferenced, and a table of rows is found
  // but has no edge_table. The columns are moved only on this returning branch, so the row path
  // below still sees them intact.
  if (target && target->edge_table)
    return routed_write(
        ZV_TRY(compile_edge_insert(context, target->collection, insert.table, *target->edge_table,
                                   std::move(insert.columns), insert.rows, insert.on_conflict)));
  // This check has to follow the edge branch, because an edge table accepts an empty list. `INSERT
  // INTO nowhere VALUES (1)` is told to name its columns even when nowhere does not exist.
  if (insert.columns.empty())
    return std::unexpected(QlError::unsupported(
        kernel::str_cat("INSERT INTO ", display_qualified_name(insert.table),
                        " VALUES with no column list: name the columns, `_key` among them")));
  return routed_write(ZV_TRY(
      compile_insert(context, insert.table, insert.columns, insert.rows, insert.on_conflict)));
}

QlResult<CompiledStatement> route_update_key(CompileContext& context,
                                             const UpdateAtKeyStatement& update) {
  const std::optional<WriteTarget> target = ZV_TRY(write_target(context, update.table));
  // Refusing here means the assignments and the key are not compiled for an edge table, so a
  // mistake in them does not hide this message.
  if (target && target->edge_table) return std::unexpected(edge_table_has_no_key(update.table));
  return routed_write(
      ZV_TRY(compile_update_key(context, update.table, update.assignments, update.key)));
}

QlResult<CompiledStatement> route_update_where(CompileContext& context,
                                               const UpdateWhereStatement& update) {
  const std::optional<WriteTarget> target = ZV_TRY(write_target(context, update.table));
  if (target && target->edge_table)
    return routed_write(
        ZV_TRY(compile_edge_update(context, target->collection, update.table, *target->edge_table,
                                   update.assignments, update.filters)));
  return routed_write(
      ZV_TRY(update_where(context, update.table, update.assignments, update.filters)));
}

QlResult<CompiledStatement> route_delete_key(CompileContext& context,
                                             const DeleteAtKeyStatement& remove) {
  const std::optional<WriteTarget> target = ZV_TRY(write_target(context, remove.table));
  if (target && target->edge_table) return std::unexpected(edge_table_has_no_key(remove.table));
  // The table is resolved before the key is read, so a statement with both a missing table and a
  // key that is not text reports the table.
  const engine::CollectionId collection = ZV_TRY(require_table(context, remove.table));
  std::string key = ZV_TRY(delete_key_text(context, remove.key));
  return routed_write(WritePlan::DeleteKey{std::move(key), collection});
}

QlResult<CompiledStatement> route_delete_where(CompileContext& context,
                                               const DeleteWhereStatement& remove) {
  // FROM ALL has no table: the guard keeps the dereference valid and lets that form reach
  // compile_delete_where without a target lookup.
  if (remove.table) {
    const std::optional<WriteTarget> target = ZV_TRY(write_target(context, *remove.table));
    if (target && target->edge_table)
      return routed_write(
          ZV_TRY(compile_edge_delete(context, target->collection, *remove.table,
                                     *target->edge_table, remove.filters, remove.cascade)));
  }
  return routed_write(
      ZV_TRY(compile_delete_where(context, remove.table, remove.filters, remove.cascade)));
}

QlResult<std::string> delete_key_text(CompileContext& context, const ValueExpr& key) {
  // A plan built while $1 is 'a' holds the string 'a', not a reference to $1; the note records
  // that the value was read at compile time.
  note_folded_value(context, key, "text read into the plan");
  return bind_text(context.bind, key);
}

QlResult<WritePlan::DeleteEdges> compile_edge_delete(
    CompileContext& context, engine::CollectionId collection, std::string_view table,
    const engine::EdgeTableBinding& ends, const std::vector<BooleanFilter>& where, bool cascade) {
  if (cascade)
    return std::unexpected(QlError::unsupported(
        kernel::str_cat("DELETE FROM ", display_qualified_name(table),
                        " ... CASCADE: deleting an edge removes nothing else")));
  WritePlan::DeleteEdges plan;
  plan.edge_table = collection;
  // The plan carries the collection id and a filter object, not a list of matching edges, so which
  // edges go is not settled here.
  plan.end_filter = ZV_TRY(edge_where_object(context, collection, table, ends, where));
  return plan;
}

}  // namespace zorvial::lang
