/*
 * Checks the information_schema row builders against a small catalog written by hand, with no
 * database behind it. The tests call catalog() for a fresh snapshot, pass it to a builder and
 * compare whole rows in column order, so a value that moves to another column fails. Rows follow
 * the order of the snapshot's tables, which is why index 1 means sales.t where a test looks at a
 * single row. An empty snapshot covers the case of no user tables.
 */
#include "lang/src/virtual/information_schema_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvial::lang {
namespace information_schema_rows_test {

using engine::Kind;
using Rows = CatalogRowList;
using V = RowValue;

// public events (a declared TIMESTAMP and DATE over int columns, a vector, a point, a NOT NULL
// column with a default) and sales.t with its key alone; user schemas a and sales.
CatalogSnapshot catalog() {
  // Returned by value, so a test cannot affect another through it.
  CatalogSnapshot snapshot;
  snapshot.schemas = {"a", "sales"};
  CatalogTable events;
  events.rows = 0;
  events.name = "events";
  events.schema = "public";
  events.id = engine::CollectionId{1};
  // The fields are the kind, the name, the declared type, the default's text and whether the
  // column is NOT NULL. The key column is written out like the others, and the order here decides
  // the ordinal positions expected below.
  events.columns = {
      {Kind{Kind::Text}, "_key", "TEXT", std::nullopt, true},
      {Kind{Kind::Int}, "at", "TIMESTAMP WITH TIME ZONE", "now()", true},
      {Kind{Kind::Int}, "day", "date", std::nullopt, false},
      {Kind::vector(3), "v", std::nullopt, std::nullopt, false},
      {Kind{Kind::Point}, "place", std::nullopt, std::nullopt, false},
      {Kind{Kind::Real}, "score", std::nullopt, std::nullopt, false},
  };
  snapshot.tables.push_back(events);
  CatalogTable t;
  t.name = "t";
  t.schema = "sales";
  t.id = engine::CollectionId{2};
  // A table with the key alone shows that positions start again at 1 for the next table.
  t.columns = {{Kind{Kind::Text}, "_key", "TEXT", std::nullopt, true}};
  snapshot.tables.push_back(t);
  return snapshot;
}

TEST(InformationSchemaRowsTest, SchemataListsTheBuiltInSchemasThenTheUserOnes) {
  // Only the name differs between schemata rows; the owner and the character set are constants and
  // the remaining values are null.
  auto schema = [](const char* name) {
    return std::vector<RowValue>{V::text("zorvial"), V::text(name), V::text("postgres"),
                                 V::null(),          V::null(),     V::text("UTF8"),
                                 V::null()};
  };
  // The three built-in schemas come from the builder itself, since an empty snapshot names none.
  EXPECT_EQ(schemata_rows(CatalogSnapshot{}),
            (Rows{schema("public"), schema("pg_catalog"), schema("information_schema")}));
  // User schemas are appended in snapshot order after the built-in ones.
  EXPECT_EQ(schemata_rows(catalog()),
            (Rows{schema("public"), schema("pg_catalog"), schema("information_schema"), schema("a"),
                  schema("sales")}));
}

TEST(InformationSchemaRowsTest, TablesConstraintsAndKeyColumns) {
  // Row 1 is sales.t. The nulls belong to typed tables and temporary tables; YES says that rows
  // can be inserted and NO that the table is not typed.
  EXPECT_EQ(
      tables_rows(catalog())[1],
      (std::vector<RowValue>{V::text("zorvial"), V::text("sales"), V::text("t"),
                             V::text("BASE TABLE"), V::null(), V::null(), V::null(), V::null(),
                             V::null(), V::text("YES"), V::text("NO"), V::null()}));
  // The constraint name is the bare table name with _pkey added, so sales.t gives t_pkey and the
  // schema appears only in its own columns. The last three values say not deferrable, not
  // initially deferred and enforced.
  EXPECT_EQ(table_constraints_rows(catalog()),
            (Rows{{V::text("zorvial"), V::text("public"), V::text("events_pkey"),
                   V::text("zorvial"), V::text("public"), V::text("events"), V::text("PRIMARY KEY"),
                   V::text("NO"), V::text("NO"), V::text("YES")},
                  {V::text("zorvial"), V::text("sales"), V::text("t_pkey"), V::text("zorvial"),
                   V::text("sales"), V::text("t"), V::text("PRIMARY KEY"), V::text("NO"),
                   V::text("NO"), V::text("YES")}}));
  // The key is the one column of its constraint, hence position 1. The final null is the position
  // in a referenced unique constraint, which applies to foreign keys only.
  EXPECT_EQ(key_column_usage_rows(catalog())[1],
            (std::vector<RowValue>{V::text("zorvial"), V::text("sales"), V::text("t_pkey"),
                                   V::text("zorvial"), V::text("sales"), V::text("t"),
                                   V::text("_key"), V::integer(1), V::null()}));
  EXPECT_TRUE(tables_rows(CatalogSnapshot{}).empty());
  EXPECT_TRUE(key_column_usage_rows(CatalogSnapshot{}).empty());
}

TEST(InformationSchemaRowsTest, ColumnsReportTheirPostgresTypes) {
  // Takes the values that vary between columns and fixes the rest. The default is a RowValue
  // rather than a string so that a missing one can be passed as null.
  auto column = [](const char* schema, const char* table, const char* name, int64_t position,
                   RowValue column_default, const char* nullable, const char* data_type,
                   const char* udt_schema, const char* udt_name) {
    return std::vector<RowValue>{V::text("zorvial"),
                                 V::text(schema),
                                 V::text(table),
                                 V::text(name),
                                 V::integer(position),
                                 std::move(column_default),
                                 V::text(nullable),
                                 V::text(data_type),
                                 V::null(),
                                 V::null(),
                                 V::null(),
                                 V::null(),
                                 V::text("zorvial"),
                                 V::text(udt_schema),
                                 V::text(udt_name)};
  };
  // A declared type wins over the kind: `at` is stored as an int but reports timestamptz, and the
  // lower case "date" is recognised too. Vector and point columns report USER-DEFINED with the
  // real type name in the public schema. NOT NULL turns into "NO" in the nullable column.
  EXPECT_EQ(
      columns_rows(catalog()),
      (Rows{
          column("public", "events", "_key", 1, V::null(), "NO", "text", "pg_catalog", "text"),
          column("public", "events", "at", 2, V::text("now()"), "NO", "timestamp with time zone",
                 "pg_catalog", "timestamptz"),
          column("public", "events", "day", 3, V::null(), "YES", "date", "pg_catalog", "date"),
          column("public", "events", "v", 4, V::null(), "YES", "USER-DEFINED", "public", "vector"),
          column("public", "events", "place", 5, V::null(), "YES", "USER-DEFINED", "public",
                 "geometry"),
          column("public", "events", "score", 6, V::null(), "YES", "double precision", "pg_catalog",
                 "float8"),
          column("sales", "t", "_key", 1, V::null(), "NO", "text", "pg_catalog", "text"),
      }));
}

}  // namespace information_schema_rows_test
}  // namespace zorvial::lang
