/*
 * Carries out the schema statements for edge tables and property graphs. Creating an edge table
 * stores a collection with its references; creating a graph then declares such tables under a
 * label and two end columns, and dropping a graph clears its name from their descriptors. Each
 * statement makes its changes in the open transaction and commits once at its end. Failures after
 * a write go through fail_after_writes or poison the database, so the order of checks and writes
 * matters throughout.
 */
#include "lang/src/run/schema/graph_changes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/index/graph/edge_table_map.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/run/schema/schema_steps.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// The limit counts bytes, not characters, so a name in a multi-byte encoding reaches it with fewer
// characters.
constexpr size_t kMaxPropertyGraphNameBytes = 255;

bool names_column(const std::vector<std::string>& columns, std::string_view column) {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

bool is_reference_column(const engine::EdgeTableBinding& binding, std::string_view column) {
  return std::any_of(
      binding.references.begin(), binding.references.end(),
      [&](const engine::EdgeTableBinding::Reference& r) { return r.column == column; });
}

// The checks of one declaration that come before the graph feature and the label; the table's
// name in messages is its descriptor's.
QlResult<void> check_graph_declaration(engine::Database& db, std::string_view graph,
                                       const WritePlan::GraphEdgeTable& edge_table) {
  // Fails here when the catalog entry cannot be read, before any check can use the table's name.
  const engine::CatalogDescriptor descriptor =
      ZV_TRY(engine_step(engine::catalog_entry(db, edge_table.edge_table)));
  const std::string& table = descriptor.name;
  // This test precedes the one for a missing binding, so a declared table and a table without
  // references get different messages.
  if (descriptor.binding && descriptor.binding->declaration)
    return std::unexpected(
        schema_refusal(str_cat("`", table, "` is already declared by a property graph")));
  if (!descriptor.binding)
    return std::unexpected(schema_refusal(str_cat(
        "`", table, "` is not an edge table: an edge table is a table with REFERENCES columns")));
  const engine::EdgeTableBinding& binding = *descriptor.binding;
  if (edge_table.source_key == edge_table.destination_key)
    return std::unexpected(
        schema_refusal("SOURCE KEY and DESTINATION KEY name one column: an edge has two ends"));
  // An empty graph name must be refused: leave_property_graph empties the name to mark a table
  // that belongs to no graph.
  if (graph.empty() || graph.size() > kMaxPropertyGraphNameBytes || engine::is_base_name(graph))
    return std::unexpected(schema_refusal(
        str_cat("`", graph,
                "` cannot name a property graph: a name is 1..255 bytes and `base` is the default "
                "graph's")));
  // The source is checked before the destination, so the message names the source when both are
  // wrong.
  for (const std::string* end : {&edge_table.source_key, &edge_table.destination_key})
    if (!is_reference_column(binding, *end))
      return std::unexpected(schema_refusal(
          str_cat("`", *end, "` is not a REFERENCES column of `", table, "`: an end names a row")));
  // One end in the key is enough: a key of (source, day) passes and a key of (day) alone is
  // refused. A table without a primary key passes too.
  if (!binding.key.empty() && !names_column(binding.key, edge_table.source_key) &&
      !names_column(binding.key, edge_table.destination_key))
    return std::unexpected(
        schema_refusal("the PRIMARY KEY names neither end: a key over properties alone needs an "
                       "index over edge properties (docs/core/EDGE_TABLES.md §3)"));
  return {};
}

// One declaration: its checks, the graph feature, the new label and the declaring descriptor.
// `wrote` is raised once the declaration has changed the store.
QlResult<void> declare_edge_table(engine::Database& db, std::string_view graph,
                                  const WritePlan::GraphEdgeTable& edge_table, bool& wrote) {
  // This runs for each declared table, before its descriptor is read.
  ZV_TRY(engine_step(engine::check_writer_state(db)));
  ZV_TRY(check_graph_declaration(db, graph, edge_table));
  // The feature bit is sampled before admission, because afterwards it could not tell whether this
  // statement set it.
  const bool had_graph = (db.feature_word() & engine::feature::kGraph) != 0;
  QlResult<void> admitted = engine_step(engine::admit_graph_feature(db));
  // Raised before the result is examined, so a failed admission also counts as a possible write.
  // When the bit was already set, admission does not raise the flag.
  if (!had_graph) wrote = true;
  ZV_TRY(std::move(admitted));
  const std::optional<engine::EdgeTypeId> existing =
      ZV_TRY(engine_step(engine::lookup_edge_type(db, edge_table.label)));
  // The label is looked up before it is interned, so a clash is refused before this table's
  // declaration is written. The flag may already be true here, from the admission or from an
  // earlier table.
  if (existing)
    return std::unexpected(schema_refusal(
        str_cat("edge type `", edge_table.label,
                "` already exists: an edge table's label must be new, because edges written "
                "without its types and key cannot be adopted")));
  QlResult<engine::EdgeTypeId> declared = engine_step(engine::intern_graph_name(
      db, edge_table.edge_table, edge_table.label,
      engine::EdgeTableDeclarationInput{edge_table.source_key, edge_table.destination_key,
                                        std::string(graph)}));
  // Set for success and failure alike: the caller must treat a failed intern as one that may have
  // changed the store.
  wrote = true;
  if (!declared) {
    // The database is marked before the error leaves, so the mark is in place whatever the caller
    // does with the error.
    db.set_poisoned();
    return std::unexpected(std::move(declared.error()));
  }
  return {};
}

// Clears the declaring graph's name in the descriptor of one edge table.
engine::Result<void> leave_property_graph(engine::Database& db, engine::CollectionId table) {
  engine::CatalogDescriptor descriptor = ZV_TRY(engine::catalog_entry(db, table));
  // Only the graph's name goes. The declaration itself stays in the descriptor that is written
  // back, and check_graph_declaration tests for its presence, not for its name.
  if (descriptor.binding && descriptor.binding->declaration)
    descriptor.binding->declaration->graph.clear();
  return engine::write_catalog_descriptor(db, descriptor);
}

}  // namespace

// Only builds the error; the caller decides how the table's name is displayed.
QlError references_error(std::string_view column, std::string_view table) {
  return QlError::engine(
      str_cat("`", column, "` REFERENCES ", table, ": no table named `", table, "`"));
}

QlResult<StatementOutcome> run_create_edge_table(const WritePlan::CreateEdgeTable& plan,
                                                 ExecContext& context) {
  engine::Database& db = context.db;
  const auto [schema, table] = split_qualified_name(plan.name);
  std::vector<engine::EdgeTableBinding::Reference> references;
  // Every end is resolved before the collection is created, so an unknown table is refused while
  // nothing has been written. References are stored by collection id, not by name.
  for (const EdgeTableEnd& end : plan.ends) {
    const std::optional<engine::CollectionId> referenced =
        ZV_TRY(resolve_qualified_collection(db, end.table));
    if (!referenced)
      return std::unexpected(references_error(end.column, display_qualified_name(end.table)));
    references.push_back(engine::EdgeTableBinding::Reference{end.column, *referenced});
  }
  // The collection must exist before the edge definition is validated, since that step takes its
  // id.
  const engine::CollectionId collection = ZV_TRY(engine_step(
      db.create_collection(schema, table, plan.fields, plan.declared_types, plan.column_rules)));
  QlResult<void> defined = engine_step(
      engine::validate_edge_table_definition(db, collection, references, plan.primary_key));
  // The collection is in the open transaction: a table that is not an edge table must not be
  // committed in its place.
  if (!defined) return std::unexpected(fail_after_writes(db, true, std::move(defined.error())));
  ZV_TRY(commit_open_transaction(db));
  return StatementOutcome::written(0);
}

QlResult<StatementOutcome> run_create_property_graph(const WritePlan::CreatePropertyGraph& plan,
                                                     ExecContext& context) {
  engine::Database& db = context.db;
  // One flag covers all tables: if the first is declared and the second refused, it is still true,
  // and the failure is handled as one after writes.
  bool wrote = false;
  for (const WritePlan::GraphEdgeTable& edge_table : plan.edge_tables) {
    QlResult<void> declared = declare_edge_table(db, plan.name, edge_table, wrote);
    if (!declared)
      return std::unexpected(fail_after_writes(db, wrote, std::move(declared.error())));
  }
  // The single commit follows the loop, so the tables of one statement are committed together.
  ZV_TRY(commit_open_transaction(db));
  return notice_outcome(context.notices,
                        str_cat("CREATE PROPERTY GRAPH ", plan.name, ": ", plan.edge_tables.size(),
                                " edge table(s) declared"));
}

// The edge tables outlive the graph: no edge or collection is removed here, only descriptors are
// rewritten.
QlResult<StatementOutcome> run_drop_property_graph(const WritePlan::DropPropertyGraph& plan,
                                                   ExecContext& context) {
  engine::Database& db = context.db;
  ZV_TRY(engine_step(engine::check_writer_state(db)));
  db.set_pending_writes(true);
  const std::vector<engine::CollectionId> tables =
      ZV_TRY(engine_step(engine::edge_table_lookup(db, plan.name)));
  if (tables.empty()) {
    if (plan.if_exists)
      return notice_outcome(context.notices, str_cat("DROP PROPERTY GRAPH IF EXISTS ", plan.name,
                                                     ": no such property graph"));
    // 42704 is the SQLSTATE for an undefined object.
    return std::unexpected(
        QlError::sqlstate(str_cat("property graph `", plan.name, "` does not exist"), "42704"));
  }
  for (const engine::CollectionId table : tables) {
    engine::Result<void> left = leave_property_graph(db, table);
    if (!left) {
      // With two tables, a failure on the second leaves the first one's descriptor already
      // rewritten in the open transaction, so the database is poisoned before the error is
      // returned.
      db.set_poisoned();
      return std::unexpected(sql_error_from_engine(std::move(left.error())));
    }
  }
  ZV_TRY(commit_open_transaction(db));
  return StatementOutcome::written(0);
}

}  // namespace zorvial::lang
