/*
 * Checks how a catalog snapshot becomes the rows of db_tables, db_columns and db_indexes. One
 * hand-built snapshot, two_tables(), feeds all three tests, and each row builder is a plain call
 * from snapshot to row list with no database behind it. Rows are compared as whole lists, so their
 * order counts as much as their cells. A change to the snapshot therefore touches the expectations
 * of every test that lists the changed part.
 */
#include "lang/src/virtual/db_relation_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvial::lang {
namespace db_relation_rows_test {

using engine::Kind;
using Rows = CatalogRowList;
using V = RowValue;

CatalogIndex catalog_index(std::string name, std::string field, engine::IndexFamily family,
                           std::optional<std::string> expression = std::nullopt) {
  // State and build position keep their defaults, which db_indexes lists as "ready"; two_tables()
  // overrides them for two entries.
  CatalogIndex index;
  index.name = std::move(name);
  index.field = std::move(field);
  index.family = family;
  index.expression = std::move(expression);
  return index;
}

// Two tables: public users (counted, declared types, a rule, every index family and state) and
// sales.t (uncounted, no declared field).
CatalogSnapshot two_tables() {
  CatalogSnapshot snapshot;
  CatalogTable users;
  users.rows = 5;
  users.name = "users";
  users.schema = "public";
  users.id = engine::CollectionId{4};
  // The values are kind, name, declared type, default expression and the not-null flag. born is
  // declared DATE over an Int kind, so the listing has to keep the two apart.
  users.columns = {
      {Kind{Kind::Text}, "_key", "TEXT", std::nullopt, true},
      {Kind{Kind::Int}, "born", "DATE", "now()", true},
      {Kind{Kind::Real}, "score", std::nullopt, std::nullopt, false},
      {Kind{Kind::Bool}, "ok", std::nullopt, std::nullopt, false},
      {Kind{Kind::Json}, "doc", std::nullopt, std::nullopt, false},
      {Kind{Kind::Geo}, "area", std::nullopt, std::nullopt, false},
      {Kind{Kind::Point}, "at", std::nullopt, std::nullopt, false},
      {Kind::vector(3), "v", std::nullopt, "uuid4()", false},
  };
  using F = engine::IndexFamily;
  // Each family appears at least once. Scalar appears three times: on a plain column, with a
  // function and with a member expression.
  users.indexes = {
      catalog_index("i_scalar", "score", F::Scalar),
      catalog_index("i_lower", "_key", F::Scalar, "lower"),
      catalog_index("i_member", "doc", F::Scalar, "->>'it''s'"),
      catalog_index("i_exact", "v", F::ExactVector),
      catalog_index("i_point", "at", F::SpatialPoint),
      catalog_index("i_text", "_key", F::Text),
      catalog_index("i_quantized", "v", F::QuantizedVector),
      catalog_index("i_geometry", "area", F::SpatialGeometry),
      catalog_index("i_vamana", "v", F::VamanaGraph),
  };
  // States are patched by position: 1 is i_lower and 2 is i_member. Reordering the list above
  // would move these states to other indexes.
  users.indexes[1].state = CatalogIndex::State::Building;
  users.indexes[1].build_position = 1234;
  users.indexes[2].state = CatalogIndex::State::Dropping;
  snapshot.tables.push_back(users);

  // The row count is left unset, which db_tables must answer as NULL and not as 0.
  CatalogTable t;
  t.name = "t";
  t.schema = "sales";
  t.id = engine::CollectionId{9};
  t.columns = {{Kind{Kind::Text}, "_key", "TEXT", std::nullopt, true}};
  snapshot.tables.push_back(t);
  return snapshot;
}

TEST(DbRelationRowsTest, DbTables) {
  // The public table is listed by its bare name and the other one with its schema. The last cell
  // counts columns, 8 and 1.
  EXPECT_EQ(db_tables_rows(two_tables()),
            (Rows{{V::text("users"), V::integer(4), V::integer(5), V::integer(8)},
                  {V::text("sales.t"), V::integer(9), V::null(), V::integer(1)}}));
  EXPECT_TRUE(db_tables_rows(CatalogSnapshot{}).empty());
}

// score declares no type, so it lists the text of its kind, DOUBLE PRECISION, while born keeps its
// own DATE.
TEST(DbRelationRowsTest, DbColumnsNameKindsAndFallBackToTheKindsTypeText) {
  auto column = [](const char* table, const char* name, const char* kind, const char* declared,
                   int64_t position, bool not_null, bool has_default) {
    return std::vector<RowValue>{V::text(table),         V::text(name),        V::text(kind),
                                 V::text(declared),      V::integer(position), V::boolean(not_null),
                                 V::boolean(has_default)};
  };
  // Positions start at 1 and start again for each table. The last cell says only whether a default
  // exists: now() and uuid4() both become true.
  EXPECT_EQ(db_columns_rows(two_tables()),
            (Rows{
                column("users", "_key", "Text", "TEXT", 1, true, false),
                column("users", "born", "Int", "DATE", 2, true, true),
                column("users", "score", "Real", "DOUBLE PRECISION", 3, false, false),
                column("users", "ok", "Bool", "BOOLEAN", 4, false, false),
                column("users", "doc", "Json", "JSONB", 5, false, false),
                column("users", "area", "Geo", "GEOMETRY", 6, false, false),
                column("users", "at", "Point", "GEOMETRY(Point, 4326)", 7, false, false),
                column("users", "v", "Vector(3)", "VECTOR(3)", 8, false, true),
                column("sales.t", "_key", "Text", "TEXT", 1, true, false),
            }));
}

TEST(DbRelationRowsTest, DbIndexesNameFamiliesAndStates) {
  // The table is fixed to users because sales.t has no index and so adds no row.
  auto index = [](const char* name, const char* family, const char* field, RowValue expression,
                  const char* state) {
    return std::vector<RowValue>{V::text("users"), V::text(name),         V::text(family),
                                 V::text(field),   std::move(expression), V::text(state)};
  };
  // All three Scalar indexes are listed as btree, told apart by the expression cell. That text is
  // passed on as stored, with its doubled quote, and is NULL when the index has none. A build in
  // progress adds its position to the state.
  EXPECT_EQ(db_indexes_rows(two_tables()),
            (Rows{
                index("i_scalar", "btree", "score", V::null(), "ready"),
                index("i_lower", "btree", "_key", V::text("lower"), "building (after 1234)"),
                index("i_member", "btree", "doc", V::text("->>'it''s'"), "dropping"),
                index("i_exact", "exact", "v", V::null(), "ready"),
                index("i_point", "gist", "at", V::null(), "ready"),
                index("i_text", "gin", "_key", V::null(), "ready"),
                index("i_quantized", "quantized", "v", V::null(), "ready"),
                index("i_geometry", "geometry", "area", V::null(), "ready"),
                index("i_vamana", "vamana", "v", V::null(), "ready"),
            }));
}

}  // namespace db_relation_rows_test
}  // namespace zorvial::lang
