/*
 * Checks the rows built for catalog relations straight from an engine database, without going
 * through SQL. A relation description is looked up by name or taken from the full relation list,
 * then handed to catalog_view_rows, which answers rows or an error. The tests compare row widths
 * with the relation's columns, compare exact rows for a few relations, and check that altered
 * descriptions and an unreadable database are refused.
 */
#include "lang/src/virtual/catalog_view_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/schemas.h"
#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/catalog_row_list.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace catalog_view_rows_test {

using engine::Kind;
using V = RowValue;

class CatalogViewRowsTest : public testing::CompileFixture {
 protected:
  // An unknown name or a failed build records a failure and answers empty rows, so a test
  // expecting no rows must not rely on the result alone.
  CatalogRows rows_of(const std::string& name) {
    const std::optional<CatalogRelation> relation = catalog_view(name);
    EXPECT_TRUE(relation) << name;
    if (!relation) return {};
    auto rows = catalog_view_rows(db(), *relation);
    EXPECT_TRUE(rows) << name << ": " << rows.error().display();
    return rows ? *rows : CatalogRows{};
  }
};

TEST_F(CatalogViewRowsTest, EveryRelationAnswersRowsOfItsOwnWidth) {
  auto made = engine::create_schema(db(), "sales");
  ASSERT_TRUE(made) << made.error().display();
  commit();
  // A schema, two field kinds, an index and a document give many relations something to list. The
  // width check below passes without testing anything for a relation that has no rows.
  const engine::CollectionId users =
      table("users", {{"name", Kind{Kind::Text}}, {"at", Kind{Kind::Point}}});
  scalar_index(users, "name", Kind{Kind::Text});
  put(users, "k", R"({"name": "n"})");
  for (const CatalogRelation& relation : catalog_relations()) {
    auto rows = catalog_view_rows(db(), relation);
    ASSERT_TRUE(rows) << relation.name << ": " << rows.error().display();
    EXPECT_FALSE(rows->notice) << relation.name;
    for (const std::vector<RowValue>& row : rows->rows)
      EXPECT_EQ(row.size(), relation.columns.size()) << relation.name;
  }
}

TEST_F(CatalogViewRowsTest, TheBuildersOfTheDbAndInformationSchemaRelations) {
  const engine::CollectionId users = table("users", {{"name", Kind{Kind::Text}}});
  put(users, "k1", R"({"name": "a"})");
  put(users, "k2", R"({"name": "b"})");
  // The two last values are both 2 for different reasons: two documents were put, and the fields
  // are _key and name.
  EXPECT_EQ(
      rows_of("db_tables").rows,
      (CatalogRowList{{V::text("users"), V::integer(users.value), V::integer(2), V::integer(2)}}));
  // The upper-case name still finds the relation, and its two rows are again _key and name.
  EXPECT_EQ(rows_of("DB_COLUMNS").rows.size(), 2u);
  EXPECT_EQ(rows_of("information_schema.tables").rows,
            (CatalogRowList{{V::text("zorvial"), V::text("public"), V::text("users"),
                             V::text("BASE TABLE"), V::null(), V::null(), V::null(), V::null(),
                             V::null(), V::text("YES"), V::text("NO"), V::null()}}));
  // The test creates no schema, so these three rows are present in a database without user
  // schemas.
  EXPECT_EQ(rows_of("schemata").rows.size(), 3u);
}

TEST_F(CatalogViewRowsTest, ARelationOutsideTheTableHasNoBuilder) {
  struct Case {
    CatalogRelation relation;
    const char* error;
  };
  // These are copies, so changing them leaves the shared relation table intact for other tests.
  // Each one breaks a single part of the match: the name, the column count, or the case of the
  // schema.
  CatalogRelation renamed = *catalog_view("db_tables");
  renamed.name = "db_nothing";
  CatalogRelation reshaped = *catalog_view("pg_class");
  reshaped.columns.pop_back();
  // Name lookup ignores case, as DB_COLUMNS shows above, but choosing a builder does not: the
  // upper-case schema is refused.
  CatalogRelation moved = *catalog_view("pg_class");
  moved.schema = "PG_CATALOG";
  const Case cases[] = {
      {renamed, "unsupported: no builder for the catalog relation `.db_nothing`"},
      {reshaped, "unsupported: no builder for the catalog relation `pg_catalog.pg_class`"},
      {moved, "unsupported: no builder for the catalog relation `PG_CATALOG.pg_class`"},
  };
  for (const Case& c : cases) {
    auto rows = catalog_view_rows(db(), c.relation);
    ASSERT_FALSE(rows) << c.relation.name;
    EXPECT_EQ(rows.error().display(), c.error);
  }
}

TEST_F(CatalogViewRowsTest, AFailedSnapshotFailsEveryRelationWithNoRows) {
  table("users", {{"name", Kind{Kind::Text}}});
  db().set_poisoned();
  // Covers each listed relation, so one that answered fixed rows without reading the snapshot
  // would fail here.
  for (const CatalogRelation& relation : catalog_relations()) {
    auto rows = catalog_view_rows(db(), relation);
    ASSERT_FALSE(rows) << relation.name;
    EXPECT_EQ(rows.error().display(), "engine: Failed") << relation.name;
  }
  db().clear_poisoned();
}

}  // namespace catalog_view_rows_test
}  // namespace zorvial::lang
