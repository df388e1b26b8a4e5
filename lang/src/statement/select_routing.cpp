#include "lang/src/statement/select_routing.h"

#include <memory>
#include <utility>

#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/explain/edge_select_explain.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/sql/plan/select/compile_aggregate.h"
#include "lang/src/sql/plan/select/compile_edge_table_select.h"
#include "lang/src/sql/plan/select/compile_row_select.h"
#include "lang/src/virtual/compile_catalog_select.h"

namespace zorvial::lang {

namespace {

// The catalog relation the FROM name names, looked up as schema.relation; none for FROM ALL
// and while no catalog relation is served.
std::optional<CatalogRelation> catalog_relation(const CompileContext& context,
                                                const SelectStatement& select) {
  if (!select.table || !context.bind.seams.catalog_view) return std::nullopt;
  return context.bind.seams.catalog_view(display_qualified_name(*select.table));
}

// The edge table the SELECT reads, once the name is known to be no catalog relation.
QlResult<std::optional<EdgeTableTarget>> stored_edge_table(CompileContext& context,
                                                           const SelectStatement& select) {
  if (!select.table) return std::nullopt;
  const std::optional<engine::CollectionId> collection =
      ZV_TRY(resolve_table(context, *select.table));
  if (!collection) return std::nullopt;
  auto descriptor = engine::collection_descriptor(context.db(), *collection);
  if (!descriptor) return std::unexpected(sql_error_from_engine(std::move(descriptor.error())));
  if (!*descriptor) return std::nullopt;
  return EdgeTableTarget{*select.table, *collection, std::move(**descriptor)};
}

}  // namespace

QlResult<std::optional<EdgeTableTarget>> edge_table_target(CompileContext& context,
                                                           const SelectStatement& select) {
  if (catalog_relation(context, select)) return std::nullopt;
  return stored_edge_table(context, select);
}

QlResult<CompiledStatement> compile_select_statement(CompileContext& context,
                                                     SelectStatement select, bool explain) {
  // The catalog emulation is asked once; a name it answers is no stored table.
  const std::optional<CatalogRelation> relation = catalog_relation(context, select);
  std::optional<EdgeTableTarget> edge_table;
  if (!relation) edge_table = ZV_TRY(stored_edge_table(context, select));
  if (edge_table) {
    EdgeRowsPlan read = ZV_TRY(compile_edge_table_select(
        context, edge_table->collection, edge_table->name, edge_table->descriptor, select));
    // EXPLAIN of an edge-table read describes the read and never runs it.
    if (explain) return CompiledStatement{CompiledStatement::Text{edge_select_explain_text(read)}};
    return CompiledStatement{CompiledStatement::EdgeRows{std::move(read)}};
  }
  if (relation) {
    CompiledStatement listed{CompiledStatement::Catalog{
        ZV_TRY(compile_catalog_select(context, *relation, select, explain))}};
    listed.reusable = false;
    return listed;
  }
  std::optional<AggregatePlan> folded = ZV_TRY(compile_aggregate(context, select));
  if (folded) {
    if (explain) return CompiledStatement{CompiledStatement::ExplainAggregate{std::move(*folded)}};
    return CompiledStatement{CompiledStatement::Aggregate{std::move(*folded)}};
  }
  SelectPlan plan = ZV_TRY(compile_row_select(context, std::move(select)));
  if (explain) return CompiledStatement{CompiledStatement::ExplainSelect{std::move(plan)}};
  return CompiledStatement{CompiledStatement::Select{std::move(plan)}};
}

QlResult<CompiledStatement::Gql> compile_graph_table(CompileContext& context,
                                                     const GraphTableSelect& query) {
  GqlPlan plan = ZV_TRY(plan_gql_query(context.db(), query, context.notices, context.ef_search));
  return CompiledStatement::Gql{GraphTablePlan{std::make_shared<const GqlPlan>(std::move(plan))},
                                context.bind.params};
}

}  // namespace zorvial::lang
