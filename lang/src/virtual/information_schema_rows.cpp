/*
 * Builds the information_schema listings from a catalog snapshot alone, so these functions read no
 * storage and report no errors. Values are positional: a row must keep the number and order of its
 * relation's columns, with null or a fixed text where the snapshot has nothing to offer. Column
 * types come from pg_types, and the two constraint listings derive the same key name from the
 * table name so that they can be joined.
 */
#include "lang/src/virtual/information_schema_rows.h"

#include <string>

#include "lang/src/virtual/pg_types.h"

namespace zorvial::lang {

namespace {

using V = RowValue;

constexpr const char* kCatalogName = "zorvial";

// The built-in schemas first, then the user schemas in byte order.
std::vector<std::string> schema_list(const CatalogSnapshot& snapshot) {
  std::vector<std::string> schemas = {"public", "pg_catalog", "information_schema"};
  // User schemas are appended as the snapshot orders them, with no sort or duplicate check here.
  schemas.insert(schemas.end(), snapshot.schemas.begin(), snapshot.schemas.end());
  return schemas;
}

}  // namespace

CatalogRowList schemata_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const std::string& schema : schema_list(snapshot)) {
    // Seven values; the owner is the fixed name "postgres", the same one pg_tables_rows reports.
    rows.push_back({V::text(kCatalogName), V::text(schema), V::text("postgres"), V::null(),
                    V::null(), V::text("UTF8"), V::null()});
  }
  return rows;
}

CatalogRowList tables_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  rows.reserve(snapshot.tables.size());
  for (const CatalogTable& table : snapshot.tables) {
    // Twelve values. Tables are the only kind of relation listed, so the type is fixed as "BASE
    // TABLE".
    rows.push_back({V::text(kCatalogName), V::text(table.schema), V::text(table.name),
                    V::text("BASE TABLE"), V::null(), V::null(), V::null(), V::null(), V::null(),
                    V::text("YES"), V::text("NO"), V::null()});
  }
  return rows;
}

CatalogRowList columns_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    // Restarts for each table and is incremented before use, so the first column gets ordinal 1,
    // in step with attnum in pg_attribute_rows.
    int64_t position = 0;
    for (const CatalogTableColumn& column : table.columns) {
      const PgColumnType type = pg_type_name(column.kind, column.declared_type);
      // Fifteen values. Nullability is the inverse of not_null, and a missing default is SQL null,
      // which keeps it distinct from an empty default text. The data type, the type's schema and
      // the type name all derive from one typname, so an int8 column reads "bigint", "pg_catalog",
      // "int8".
      rows.push_back({V::text(kCatalogName), V::text(table.schema), V::text(table.name),
                      V::text(column.name), V::integer(++position),
                      column.default_text ? V::text(*column.default_text) : V::null(),
                      V::text(column.not_null ? "NO" : "YES"),
                      V::text(std::string(sql_data_type_name(type.typname))), V::null(), V::null(),
                      V::null(), V::null(), V::text(kCatalogName),
                      V::text(std::string(pg_udt_schema(type.typname))), V::text(type.typname)});
    }
  }
  return rows;
}

CatalogRowList table_constraints_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  rows.reserve(snapshot.tables.size());
  for (const CatalogTable& table : snapshot.tables) {
    // One primary key per table, without looking at its indexes: table "users" gives "users_pkey".
    // key_column_usage_rows and pg_constraint_rows build the name the same way, so change them
    // together.
    rows.push_back({V::text(kCatalogName), V::text(table.schema), V::text(table.name + "_pkey"),
                    V::text(kCatalogName), V::text(table.schema), V::text(table.name),
                    V::text("PRIMARY KEY"), V::text("NO"), V::text("NO"), V::text("YES")});
  }
  return rows;
}

CatalogRowList key_column_usage_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  rows.reserve(snapshot.tables.size());
  for (const CatalogTable& table : snapshot.tables) {
    // The primary key has the single column _key, hence one row per table with ordinal 1.
    rows.push_back({V::text(kCatalogName), V::text(table.schema), V::text(table.name + "_pkey"),
                    V::text(kCatalogName), V::text(table.schema), V::text(table.name),
                    V::text("_key"), V::integer(1), V::null()});
  }
  return rows;
}

}  // namespace zorvial::lang
