/*
 * Compiles a CREATE TABLE into an edge-table plan in three stages: it collects the ends, checks
 * the statement, then fills in the rest of the plan. The first failed check returns, so a refused
 * statement never yields a partial plan. A key written at table level and one written on a column
 * are merged into a single list before that list is compared with the ends.
 */
#include "lang/src/sql/ddl/create_edge_table.h"

#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/ddl/column_rule_notices.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

std::string joined_key_columns(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

QlError edge_table_refusal(std::string message) { return QlError::unsupported(std::move(message)); }

}  // namespace

std::optional<EdgeTableEnd> edge_end(const ColumnDef& column) {
  if (!column.references) return std::nullopt;
  return EdgeTableEnd{column.name, column.references->table};
}

QlResult<WritePlan> create_edge_table(CompileContext& context, CreateTableStatement statement) {
  const std::string table = display_qualified_name(statement.name);
  // Answered before the other checks, so when the name is taken the notice comes back even if the
  // rest of the statement would be refused. The existing table's columns are not compared with the
  // declared ones.
  if (statement.if_not_exists) {
    auto existing = ZV_TRY(resolve_qualified_collection(context.db(), statement.name));
    if (existing)
      return WritePlan{WritePlan::Notice{
          str_cat("CREATE TABLE IF NOT EXISTS ", table,
                  ": the table is already in the catalog, so nothing was created")}};
  }

  WritePlan::CreateEdgeTable plan;
  for (const auto& column : statement.columns)
    if (auto end = edge_end(column)) plan.ends.push_back(std::move(*end));
  // The message reads statement.primary_key, so this check has to stay above the move that empties
  // it.
  if (plan.ends.empty())
    return std::unexpected(edge_table_refusal(str_cat(
        "PRIMARY KEY (", joined_key_columns(statement.primary_key), ") on `", table,
        "`: a row has one external key, `_key`; a key of several columns is an edge table's -- "
        "a table whose REFERENCES columns name the rows its edges join "
        "(docs/core/EDGE_TABLES.md)")));
  if (!statement.family_indexes.empty())
    return std::unexpected(edge_table_refusal(
        str_cat("CREATE TABLE ", table, " ... WITH (...): `", table,
                "` is an edge table, and there is no index over edge properties")));

  // Starts from the table-level list; a column-level PRIMARY KEY is added only while the list is
  // empty. With `a` and `b` both marked PRIMARY KEY, `a` enters the list and `b` is refused.
  std::vector<std::string> primary_key = std::move(statement.primary_key);
  for (const auto& column : statement.columns) {
    // REFERENCES t and REFERENCES t (_key) both pass; any other column name is refused.
    if (column.references && column.references->column && *column.references->column != "_key")
      return std::unexpected(edge_table_refusal(str_cat(
          "`", column.name, "` REFERENCES ", display_qualified_name(column.references->table), " (",
          *column.references->column, "): an edge's end names a row by its key, `_key`")));
    if (column.name.starts_with('_'))
      return std::unexpected(edge_table_refusal(
          str_cat("column `", column.name, "` of edge table `", table,
                  "`: an edge table has no `_key` -- its ends name the rows it joins, and names "
                  "beginning with `_` are reserved")));
    // Only ends are tied to TEXT; this function accepts a property column of any kind.
    if (column.references && column.column_type.kind.code != engine::Kind::Text)
      return std::unexpected(edge_table_refusal(str_cat(
          "`", column.name, "` REFERENCES a table: an end names a row by its key, which is TEXT")));
    if (column.primary_key) {
      if (!primary_key.empty())
        return std::unexpected(edge_table_refusal(
            str_cat("`", table, "` names its PRIMARY KEY twice: a table has one key")));
      primary_key.push_back(column.name);
    }
  }
  // The key is optional, and one end among its columns is enough. With ends src and dst, PRIMARY
  // KEY (src, label) passes and PRIMARY KEY (label) is refused.
  if (!primary_key.empty()) {
    bool names_an_end = false;
    for (const auto& name : primary_key)
      for (const auto& end : plan.ends) names_an_end = names_an_end || end.column == name;
    if (!names_an_end)
      return std::unexpected(edge_table_refusal(str_cat(
          "PRIMARY KEY (", joined_key_columns(primary_key), ") of edge table `", table,
          "` must name an end: a key over properties alone needs an index over edge properties, "
          "which does not exist (docs/core/EDGE_TABLES.md §3)")));
  }

  plan.name = std::move(statement.name);
  // Ends are added here too, so an end column appears both in plan.fields and in plan.ends. Fields
  // keep their declaration order.
  for (const auto& column : statement.columns) {
    plan.fields.push_back(DeclaredField{column.name, column.column_type.kind});
    if (is_recorded_declared_type(column.column_type.display))
      plan.declared_types.push_back(engine::DeclaredType{column.name, column.column_type.display});
    if (column.rule) plan.column_rules.push_back(catalog_column_rule(column.name, *column.rule));
  }
  plan.primary_key = std::move(primary_key);
  return WritePlan{std::move(plan)};
}

}  // namespace zorvial::lang
