/*
 * Dispatches a catalog relation to the function that builds its rows. A constant table pairs
 * schema and name with a function pointer of one shared signature, and small adapters bring
 * builders that need only the snapshot, only the database or no input to that signature. The
 * lookup runs first, so an unknown relation fails before the catalog is read. Then one snapshot is
 * taken and handed to the chosen builder, whose own error is passed on.
 */
#include "lang/src/virtual/catalog_view_rows.h"

#include <string_view>

#include "core/kernel/src/base/str.h"
#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/catalog_snapshot.h"
#include "lang/src/virtual/db_relation_rows.h"
#include "lang/src/virtual/graph_catalog_rows.h"
#include "lang/src/virtual/information_schema_rows.h"
#include "lang/src/virtual/pg_catalog_rows.h"
#include "lang/src/virtual/spatial_catalog_rows.h"

namespace zorvial::lang {

namespace {

// A builder that reads the snapshot alone.
template <CatalogRowList (*Rows)(const CatalogSnapshot&)>
QlResult<CatalogRowList> from_snapshot(engine::Database&, const CatalogSnapshot& snapshot) {
  // The plain row list converts to a successful result, so a builder wrapped this way has no way
  // to report an error.
  return Rows(snapshot);
}

// A builder of constant rows.
template <CatalogRowList (*Rows)()>
QlResult<CatalogRowList> constant(engine::Database&, const CatalogSnapshot&) {
  return Rows();
}

// Drops the snapshot argument, because this builder reads the database itself.
QlResult<CatalogRowList> contexts(engine::Database& db, const CatalogSnapshot&) {
  return db_contexts_rows(db);
}

// An empty schema marks the db_* relations. Both views point at string literals, so entries stay
// valid for the whole run.
struct RelationBuilder {
  std::string_view schema;
  std::string_view name;
  QlResult<CatalogRowList> (*rows)(engine::Database&, const CatalogSnapshot&);
};

// One builder per relation of catalog_relations().
constexpr RelationBuilder kBuilders[] = {
    {"", "db_tables", from_snapshot<db_tables_rows>},
    {"", "db_columns", from_snapshot<db_columns_rows>},
    {"", "db_indexes", from_snapshot<db_indexes_rows>},
    {"", "db_edges", db_edges_rows},
    {"", "db_contexts", contexts},
    {"information_schema", "schemata", from_snapshot<schemata_rows>},
    {"information_schema", "tables", from_snapshot<tables_rows>},
    {"information_schema", "columns", from_snapshot<columns_rows>},
    {"information_schema", "table_constraints", from_snapshot<table_constraints_rows>},
    {"information_schema", "key_column_usage", from_snapshot<key_column_usage_rows>},
    {"pg_catalog", "pg_namespace", from_snapshot<pg_namespace_rows>},
    {"pg_catalog", "pg_class", from_snapshot<pg_class_rows>},
    {"pg_catalog", "pg_attribute", from_snapshot<pg_attribute_rows>},
    {"pg_catalog", "pg_type", constant<pg_type_relation_rows>},
    {"pg_catalog", "pg_index", from_snapshot<pg_index_rows>},
    {"pg_catalog", "pg_indexes", from_snapshot<pg_indexes_rows>},
    {"pg_catalog", "pg_description", constant<pg_description_rows>},
    {"pg_catalog", "pg_constraint", from_snapshot<pg_constraint_rows>},
    {"pg_catalog", "pg_tables", from_snapshot<pg_tables_rows>},
    {"public", "geometry_columns", from_snapshot<geometry_columns_rows>},
    {"public", "spatial_ref_sys", constant<spatial_ref_sys_rows>},
};

// The builder of `relation`, which must be one of the table's entries as it stands (its
// columns included), so that the rows follow its column list.
const RelationBuilder* builder_of(const CatalogRelation& relation) {
  // The loop compares whole entries first, so a relation with a known name but different columns
  // matches none. An entry of catalog_relations() that has no line in kBuilders also ends in
  // nullptr.
  for (const CatalogRelation& entry : catalog_relations()) {
    if (entry != relation) continue;
    for (const RelationBuilder& builder : kBuilders)
      if (builder.schema == entry.schema && builder.name == entry.name) return &builder;
  }
  return nullptr;
}

}  // namespace

QlResult<CatalogRows> catalog_view_rows(engine::Database& db, const CatalogRelation& relation) {
  const RelationBuilder* builder = builder_of(relation);
  if (!builder)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "no builder for the catalog relation `", relation.schema, ".", relation.name, "`")));
  // Taken anew on each call, so the rows reflect the catalog as it is at this prepare. It lives
  // until the builder has returned.
  const CatalogSnapshot snapshot = ZV_TRY(take_catalog_snapshot(db));
  CatalogRows rows;
  rows.rows = ZV_TRY(builder->rows(db, snapshot));
  return rows;
}

}  // namespace zorvial::lang
