/*
 * Compiles a SELECT over an edge table into an EdgeRowsPlan. The table's layout is first copied
 * into `row_columns`; the projection and the order are then stored as positions in that list, so
 * it must be complete, and keep its order, before either is resolved. The WHERE conditions are
 * handed to edge_where_object last.
 */
#include "lang/src/sql/plan/select/compile_edge_table_select.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/plan/where/edge_where_object.h"
#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Null means the field has no declared type. The comparison is exact, so a type in other letter
// case or with a suffix gives None.
EdgeDateKind date_kind_of(const std::string* declared) {
  if (declared == nullptr) return EdgeDateKind::None;
  if (*declared == "TIMESTAMP" || *declared == "TIMESTAMPTZ") return EdgeDateKind::Timestamp;
  if (*declared == "DATE") return EdgeDateKind::Date;
  return EdgeDateKind::None;
}

// Fills the plan's projection and output names from the select list.
QlResult<void> project(EdgeRowsPlan& plan, const SelectStatement& select) {
  for (const SelectColumn& column : select.columns) {
    if (std::holds_alternative<SelectItem::Star>(column.item.value)) {
      // Expands in place and keeps repeats: over columns a and b, `SELECT *, a` projects positions
      // 0, 1, 0.
      for (size_t position = 0; position < plan.row_columns.size(); ++position) {
        plan.projection.push_back(position);
        plan.output_names.push_back(plan.row_columns[position].name);
      }
      continue;
    }
    const auto* named = std::get_if<SelectItem::Column>(&column.item.value);
    if (named == nullptr)
      return std::unexpected(QlError::unsupported(str_cat("the select list of edge table `",
                                                          plan.table, "` is `*` or its columns; ",
                                                          debug_text(column.item), " is neither")));
    plan.projection.push_back(
        ZV_TRY(find_edge_table_column(plan.row_columns, plan.table, named->name)));
    // An alias renames only the output. ORDER BY looks names up in `row_columns`, so it must use
    // the column's own name.
    plan.output_names.push_back(column.alias ? *column.alias : named->name);
  }
  return {};
}

}  // namespace

QlResult<size_t> find_edge_table_column(std::span<const EdgeRowColumn> row_columns,
                                        std::string_view table, std::string_view column) {
  for (size_t position = 0; position < row_columns.size(); ++position)
    if (row_columns[position].name == column) return position;
  return std::unexpected(
      QlError::sqlstate(str_cat("column `", column, "` does not exist in `", table, "`"), "42703"));
}

QlResult<EdgeRowsPlan> compile_edge_table_select(CompileContext& context,
                                                 engine::CollectionId collection,
                                                 std::string_view table,
                                                 const engine::EdgeTableBinding& ends,
                                                 const SelectStatement& select) {
  EdgeRowsPlan plan;
  // Set before the first check because the refusals below print it.
  plan.table = display_qualified_name(table);
  if (select.distinct || select.group_by || !select.having.empty())
    return std::unexpected(QlError::unsupported(
        str_cat("SELECT DISTINCT, GROUP BY and HAVING over edge table `", plan.table,
                "`: GRAPH_TABLE ... RETURN groups edges; the table form reads one end's edges")));

  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  // One row column per field in layout order, so a position in `row_columns` is also the field's
  // position in the layout.
  for (const engine::LayoutField& field : layout->fields)
    plan.row_columns.push_back(
        EdgeRowColumn{field.name, date_kind_of(declared_type_of(*layout, field.name))});

  ZV_TRY(project(plan, select));

  if (select.order_by) {
    const auto* by_column = std::get_if<OrderKey::Column>(&select.order_by->value);
    if (by_column == nullptr)
      return std::unexpected(QlError::unsupported(
          str_cat("edge table `", plan.table, "` is ordered by one of its columns")));
    // The position refers to the row columns, not the projection: with columns a, b, c, `SELECT c
    // ... ORDER BY b` stores 1.
    plan.order = EdgeRowOrder{
        ZV_TRY(find_edge_table_column(plan.row_columns, plan.table, by_column->column)),
        by_column->descending};
  }

  // Receives `table` in its internal qualified form, not the display name kept in the plan.
  plan.end_filter = ZV_TRY(edge_where_object(context, collection, table, ends, select.filters));
  plan.limit = select.limit;
  plan.collection = collection;
  return plan;
}

}  // namespace zorvial::lang
