/*
 * Turns CREATE and ALTER PROPERTY GRAPH into a plan by reading the catalog alone. The graph's
 * existence is settled first, then the vertex tables, then the edge tables one at a time, and the
 * first failed check returns. The notice and the plan therefore come only from a statement that
 * passed every check. check_end tests both ends of an edge table against the binding that the edge
 * table loop has already read.
 */
#include "lang/src/sql/ddl/property_graph.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/index/graph/edge_table_map.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/plan/write/table_names.h"

namespace zorvial::lang {

namespace {

// The edge-table binding of `collection`; none for a row table.
QlResult<std::optional<engine::EdgeTableBinding>> binding_of(CompileContext& context,
                                                             engine::CollectionId collection) {
  // Two outcomes are kept apart here: a failed read is an error, while a successful read with an
  // empty optional means a row table.
  engine::Result<std::optional<engine::EdgeTableBinding>> binding =
      engine::collection_descriptor(context.db(), collection);
  if (!binding) return std::unexpected(sql_error_from_engine(std::move(binding.error())));
  return std::move(*binding);
}

// The collection `qualified` names, or "no table named `{}`".
QlResult<engine::CollectionId> existing_table(CompileContext& context, std::string_view qualified) {
  std::optional<engine::CollectionId> found =
      ZV_TRY(resolve_qualified_collection(context.db(), qualified));
  if (!found) return std::unexpected(no_table_named(qualified));
  return *found;
}

// Checks one end of the edge table `edge_table` (display name): its KEY column is a REFERENCES
// column of the table, and it references the table the statement names.
QlResult<void> check_end(CompileContext& context, const CreatePropertyGraphStatement& statement,
                         std::string_view word, const EdgeEnd& end, std::string_view edge_table,
                         const engine::EdgeTableBinding& binding) {
  // The referenced table is resolved before the KEY column is looked at, so a missing table is
  // reported as such even when the column is wrong too.
  const engine::CollectionId referenced = ZV_TRY(existing_table(context, end.table));
  const std::string references = display_qualified_name(end.table);
  auto reference = std::find_if(
      binding.references.begin(), binding.references.end(),
      [&](const engine::EdgeTableBinding::Reference& r) { return r.column == end.key_column; });
  if (reference == binding.references.end())
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(word, " KEY (", end.key_column, "): `", edge_table,
                        "` declares no REFERENCES on `", end.key_column, "`, so it names no row")));
  // Collection ids are compared, not names, so two spellings that resolve to the same collection
  // agree. If `follows`.`src` references `users`, SOURCE KEY (src) REFERENCES users passes, and
  // REFERENCES posts stops here.
  if (reference->collection != referenced)
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(word, " KEY (", end.key_column, ") REFERENCES ", references, ": `",
                        edge_table, "`.`", end.key_column, "` references another table")));
  // This test compares the name text, unlike the id test above, so the vertex list and the
  // REFERENCES clause must hold a table's name in the same form. Under ALTER it is skipped, and an
  // added edge table may reference a table the statement does not list.
  if (!statement.alter && std::find(statement.vertex_tables.begin(), statement.vertex_tables.end(),
                                    end.table) == statement.vertex_tables.end())
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(word, " KEY ... REFERENCES ", references, ": `", references,
                        "` is not among the graph's VERTEX TABLES")));
  return {};
}

}  // namespace

QlResult<WritePlan> compile_property_graph(CompileContext& context,
                                           CreatePropertyGraphStatement statement) {
  engine::Result<std::vector<engine::CollectionId>> declared =
      engine::edge_table_lookup(context.db(), statement.name);
  if (!declared) return std::unexpected(sql_error_from_engine(std::move(declared.error())));
  // The lookup lists the edge tables recorded under the graph's name, so an empty list is the
  // ordinary answer for an unknown graph and not an error.
  const bool exists = !declared->empty();
  if (statement.alter && !exists)
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("property graph `", statement.name, "` does not exist"), "42704"));
  if (!statement.alter && exists)
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("property graph `", statement.name, "` already exists"), "42P07"));
  if (!statement.alter && statement.edge_tables.empty())
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "CREATE PROPERTY GRAPH ", statement.name,
        " with no EDGE TABLES: a property graph here is recorded by the edge tables it "
        "declares, over the base graph, so one with none has nothing to hold it")));

  for (const std::string& vertex_table : statement.vertex_tables) {
    const engine::CollectionId collection = ZV_TRY(existing_table(context, vertex_table));
    // The macro unwraps the read and the condition tests the optional inside it: a binding that is
    // present marks an edge table, which cannot serve as a vertex table.
    if (ZV_TRY(binding_of(context, collection)))
      return std::unexpected(
          QlError::unsupported(kernel::str_cat("`", display_qualified_name(vertex_table),
                                               "` is an edge table: list it under EDGE "
                                               "TABLES")));
  }

  std::vector<WritePlan::GraphEdgeTable> edge_tables;
  for (const EdgeTableDef& definition : statement.edge_tables) {
    const std::string edge_table = display_qualified_name(definition.table);
    std::optional<engine::CollectionId> collection =
        ZV_TRY(resolve_qualified_collection(context.db(), definition.table));
    // Stays empty in two cases, when the name resolves to no collection and when the collection is
    // a row table. Both then get the same "is not an edge table" refusal, which is why the lookup
    // above does not go through existing_table.
    std::optional<engine::EdgeTableBinding> binding;
    if (collection) binding = ZV_TRY(binding_of(context, *collection));
    if (!binding)
      return std::unexpected(QlError::unsupported(
          kernel::str_cat("`", edge_table,
                          "` is not an edge table: an edge table is a table whose REFERENCES "
                          "columns name the rows its edges join")));
    // The declaration inside the binding is the mark that a property graph has already claimed
    // this table. It is tested before the ends, so a claimed table is refused for that reason even
    // if its keys are wrong as well.
    if (binding->declaration)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "`", edge_table,
          "` is already declared by a property graph: an edge table has one label, for good "
          "(docs/core/EDGE_TABLES.md §2.3)")));
    ZV_TRY(check_end(context, statement, "SOURCE", definition.source, edge_table, *binding));
    ZV_TRY(
        check_end(context, statement, "DESTINATION", definition.destination, edge_table, *binding));
    // With no LABEL, an edge table `follows` in schema `social` gets the label "follows".
    std::string label = definition.label ? *definition.label : bare_relation_name(definition.table);
    // Dereferencing the collection relies on the binding test above: a binding is read only when
    // the collection resolved, so an empty collection has already returned.
    edge_tables.push_back(WritePlan::GraphEdgeTable{definition.source.key_column,
                                                    definition.destination.key_column, *collection,
                                                    std::move(label)});
  }

  // Must come before the return, which moves the graph's name out of the statement while this text
  // still reads it.
  context.notices.push_back(kernel::str_cat(
      "property graph `", statement.name, "` is a definition over the base graph: GRAPH_TABLE (",
      statement.name,
      " ...) walks the base graph, and a label outside the graph's tables is not refused "
      "(docs/core/EDGE_TABLES.md §5.2)"));
  return WritePlan{
      WritePlan::CreatePropertyGraph{std::move(statement.name), std::move(edge_tables)}};
}

}  // namespace zorvial::lang
