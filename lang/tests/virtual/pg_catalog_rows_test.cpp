// The pg_catalog and spatial relations' rows over catalog snapshots built by hand: every value of
// a row in column order, so a value in the wrong column shows.
#include "lang/src/virtual/pg_catalog_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/spatial_catalog_rows.h"

namespace zorvial::lang {
namespace pg_catalog_rows_test {

using engine::Kind;
using V = RowValue;

// Turns rows into text, one line per row with the values in order, so a failed comparison prints
// rows that can be read side by side. An added, missing or moved value changes the text.
std::string described(const CatalogRowList& rows) {
  std::string text;
  for (const std::vector<RowValue>& row : rows) {
    for (const RowValue& value : row) text += value.describe() + " ";
    text += "\n";
  }
  return text;
}

// Declared TEXT, NOT NULL and without a default, the shape the other expectations assume for the
// first column.
CatalogTableColumn key_column() {
  return CatalogTableColumn{Kind{Kind::Text}, "_key", "TEXT", std::nullopt, true};
}

// A nullable column without a default; a test that needs either sets the field on the result, as
// the timestamp column below does.
CatalogTableColumn column(std::string name, Kind kind,
                          std::optional<std::string> declared = std::nullopt) {
  return CatalogTableColumn{kind, std::move(name), std::move(declared), std::nullopt, false};
}

// Puts the key column in front, so the first column passed in has position 2. An omitted row count
// stays unset, which pg_class reports as 0 tuples.
CatalogTable table(std::string schema, std::string name, std::vector<CatalogTableColumn> columns,
                   std::optional<uint64_t> rows = std::nullopt) {
  CatalogTable t;
  t.rows = rows;
  t.name = std::move(name);
  t.schema = std::move(schema);
  t.columns.push_back(key_column());
  for (CatalogTableColumn& c : columns) t.columns.push_back(std::move(c));
  // The tables built here share this id, so rows that tell two tables apart must do so by schema
  // and name.
  t.id = engine::CollectionId{1};
  return t;
}

// Fills the entry and the descriptor inside it with the same name, field and uniqueness, so a row
// builder may read either. The descriptor's family and state keep their defaults.
CatalogIndex index(std::string name, std::string field, CatalogIndex::State state,
                   bool unique = false) {
  CatalogIndex i;
  i.state = state;
  i.name = std::move(name);
  i.field = std::move(field);
  // Read from the member, since the parameter has been moved from by now. For a plain column the
  // key text is just the field name.
  i.key_text = i.field;
  i.unique = unique;
  i.descriptor.name = i.name;
  i.descriptor.field = i.field;
  i.descriptor.unique = unique;
  return i;
}

// With nothing in the snapshot, what remains is what the builders supply themselves.
TEST(PgCatalogRows, AnEmptyDatabaseHasTheThreeBuiltInSchemasAndTheTypes) {
  const CatalogSnapshot empty;
  // 2200 and 11 are PostgreSQL's fixed OIDs for public and pg_catalog, and owner 10 is its
  // bootstrap superuser.
  EXPECT_EQ(
      described(pg_namespace_rows(empty)),
      described({{V::integer(2200), V::text("public"), V::integer(10), V::null()},
                 {V::integer(11), V::text("pg_catalog"), V::integer(10), V::null()},
                 {V::integer(13000), V::text("information_schema"), V::integer(10), V::null()}}));
  // The type list takes no snapshot, so it is the same for any database. Adding a type changes the
  // count below, and the fatal check keeps front() and back() off an empty list.
  const CatalogRowList types = pg_type_relation_rows();
  ASSERT_EQ(types.size(), 17u);
  EXPECT_EQ(
      described({types.front()}),
      described({{V::integer(16), V::text("bool"), V::integer(11), V::integer(10), V::integer(1),
                  V::boolean(true), V::text("b"), V::text("B"), V::boolean(false), V::boolean(true),
                  V::text(","), V::integer(0), V::integer(0), V::integer(1000), V::boolean(false),
                  V::integer(0), V::integer(-1), V::integer(0)}}));
  // The vector type comes last and lives in public, unlike bool, whose namespace is 11.
  EXPECT_EQ(types.back().at(1), V::text("vector"));
  EXPECT_EQ(types.back().at(2), V::integer(2200));
  EXPECT_TRUE(pg_description_rows().empty());
  // The loop variable is a function pointer, which works only while the listed builders share one
  // signature taking a snapshot.
  for (auto rows : {pg_class_rows, pg_attribute_rows, pg_index_rows, pg_indexes_rows,
                    pg_constraint_rows, pg_tables_rows, geometry_columns_rows})
    EXPECT_TRUE(rows(empty).empty());
}

TEST(PgCatalogRows, UserSchemasFollowTheBuiltInOnesWithComputedOids) {
  CatalogSnapshot snapshot;
  snapshot.schemas = {"abc", "b"};
  const CatalogRowList rows = pg_namespace_rows(snapshot);
  ASSERT_EQ(rows.size(), 5u);
  // The literal pins the OID computed from the name "abc", so a change in that computation fails
  // here even if its callers still agree with each other.
  EXPECT_EQ(described({rows[3]}),
            described({{V::integer(1330769010), V::text("abc"), V::integer(10), V::null()}}));
  EXPECT_EQ(rows[4].at(1), V::text("b"));
}

TEST(PgCatalogRows, PgClassOfAPublicAndAQualifiedTable) {
  CatalogSnapshot snapshot;
  // Both tables are called abc, so only the schema can give them different OIDs. This one has a
  // row count and no index; the other has an index and no row count.
  snapshot.tables.push_back(table("public", "abc", {column("n", Kind{Kind::Int})}, 5));
  snapshot.tables.push_back(table("sales", "abc", {}));
  snapshot.tables.back().indexes.push_back(index("i", "_key", CatalogIndex::State::Ready));
  // Takes the values that differ between the two rows and fixes the others, with the flags and
  // codes in column order.
  auto expected = [](int64_t oid, int64_t ns, double tuples, bool indexed, int64_t columns) {
    return std::vector<RowValue>{
        V::integer(oid),   V::text("abc"),      V::integer(ns),    V::integer(0),
        V::integer(10),    V::integer(0),       V::integer(0),     V::real(tuples),
        V::integer(0),     V::boolean(indexed), V::boolean(false), V::text("p"),
        V::text("r"),      V::integer(columns), V::integer(0),     V::boolean(false),
        V::boolean(false), V::boolean(false),   V::boolean(false), V::boolean(true),
        V::text("d"),      V::boolean(false),   V::integer(0),     V::null(),
        V::null()};
  };
  // The public table has two columns, the key and n, and the other only its key. The index flag
  // follows the snapshot's index list, so a table with just its primary key reports false. The
  // relation OIDs are literals in order to pin how schema and name are combined.
  EXPECT_EQ(
      described(pg_class_rows(snapshot)),
      described({expected(1385450316, 2200, 5.0, false, 2),
                 expected(963140646, static_cast<int64_t>(namespace_oid("sales")), 0.0, true, 1)}));
  // The only flag that differs is the one for having indexes, in agreement with pg_class above.
  EXPECT_EQ(
      described(pg_tables_rows(snapshot)),
      described({{V::text("public"), V::text("abc"), V::text("postgres"), V::null(),
                  V::boolean(false), V::boolean(false), V::boolean(false), V::boolean(false)},
                 {V::text("sales"), V::text("abc"), V::text("postgres"), V::null(),
                  V::boolean(true), V::boolean(false), V::boolean(false), V::boolean(false)}}));
}

TEST(PgCatalogRows, AttributesReportTheTypeOfTheDeclarationThenOfTheKind) {
  CatalogSnapshot snapshot;
  // column() leaves a column nullable and without a default, so both are set here to cover the two
  // flags together.
  CatalogTableColumn stamp = column("at", Kind{Kind::Int}, "TIMESTAMP WITH TIME ZONE");
  stamp.not_null = true;
  stamp.default_text = "now()";
  snapshot.tables.push_back(table("public", "t",
                                  {stamp, column("day", Kind{Kind::Int}, "DATE"),
                                   column("v", Kind::vector(3)), column("ok", Kind{Kind::Bool})}));
  const int64_t oid = static_cast<int64_t>(relation_oid("public", "t"));
  // Storage follows from the length. The 8-byte timestamp is passed by value and stored plain, so
  // it gives true and "p"; text with length -1 gives false and "x".
  auto attribute = [&](const char* name, int64_t type, int64_t length, int64_t position,
                       bool not_null, bool has_default) {
    return std::vector<RowValue>{V::integer(oid),
                                 V::text(name),
                                 V::integer(type),
                                 V::integer(-1),
                                 V::integer(length),
                                 V::integer(position),
                                 V::integer(0),
                                 V::integer(-1),
                                 V::boolean(length > 0),
                                 V::text(length > 0 ? "p" : "x"),
                                 V::text("i"),
                                 V::boolean(not_null),
                                 V::boolean(has_default),
                                 V::text(""),
                                 V::text(""),
                                 V::boolean(false),
                                 V::boolean(true),
                                 V::integer(0),
                                 V::integer(0)};
  };
  // The declared columns are both of kind Int, yet report 1184 and 1082 instead of 20. The vector
  // and bool columns have no declaration and fall back to their kind. Positions run from 1 with
  // the key first.
  EXPECT_EQ(
      described(pg_attribute_rows(snapshot)),
      described({attribute("_key", 25, -1, 1, true, false), attribute("at", 1184, 8, 2, true, true),
                 attribute("day", 1082, 4, 3, false, false),
                 attribute("v", 18001, -1, 4, false, false),
                 attribute("ok", 16, 1, 5, false, false)}));
}

TEST(PgCatalogRows, IndexesReportTheirStateKeyPositionAndDefinition) {
  using State = CatalogIndex::State;
  CatalogSnapshot snapshot;
  snapshot.tables.push_back(table("sales", "t", {column("email", Kind{Kind::Text})}));
  // One index per state. Two of them share a column, and the dropping one names a column the table
  // does not have.
  snapshot.tables.back().indexes = {index("t_email_key", "email", State::Ready, true),
                                    index("building", "email", State::Building),
                                    index("dropping", "gone", State::Dropping)};
  snapshot.tables.push_back(table("public", "t", {}));
  snapshot.tables.back().indexes = {index("k", "_key", State::Ready)};
  const int64_t sales_t = static_cast<int64_t>(relation_oid("sales", "t"));
  // `ready` fills two neighbouring columns, valid and ready, while `live` stands by itself. The
  // constant 1s are the counts of columns and key columns.
  auto pg_index = [&](const char* name, int64_t table_oid, bool unique, bool ready, bool live,
                      const char* key) {
    return std::vector<RowValue>{V::integer(static_cast<int64_t>(catalog_oid(name))),
                                 V::integer(table_oid),
                                 V::integer(1),
                                 V::integer(1),
                                 V::boolean(unique),
                                 V::boolean(false),
                                 V::boolean(false),
                                 V::boolean(true),
                                 V::boolean(false),
                                 V::boolean(ready),
                                 V::boolean(ready),
                                 V::boolean(live),
                                 V::text(key)};
  };
  // email comes after the key and so gives "2", an index on the key gives "1", and the unknown
  // column gives "0" instead of an error. The building index is live but not ready, and the
  // dropping one is neither.
  EXPECT_EQ(described(pg_index_rows(snapshot)),
            described({pg_index("t_email_key", sales_t, true, true, true, "2"),
                       pg_index("building", sales_t, false, false, true, "2"),
                       pg_index("dropping", sales_t, false, false, false, "0"),
                       pg_index("k", static_cast<int64_t>(relation_oid("public", "t")), false, true,
                                true, "1")}));
  const CatalogRowList definitions = pg_indexes_rows(snapshot);
  // pg_indexes lists indexes whatever their state, so the three on sales.t come first and k is at
  // position 3.
  ASSERT_EQ(definitions.size(), 4u);
  EXPECT_EQ(described({definitions[0]}),
            described({{V::text("sales"), V::text("t"), V::text("t_email_key"), V::null(),
                        V::text("CREATE UNIQUE INDEX t_email_key ON sales.t USING btree "
                                "(email)")}}));
  // The public schema is written out in the definition rather than left off.
  EXPECT_EQ(definitions[3].at(4), V::text("CREATE INDEX k ON public.t USING btree (_key)"));
}

TEST(PgCatalogRows, ConstraintsAreOnePrimaryKeyPerTableNamedByTheDisplayName) {
  CatalogSnapshot snapshot;
  snapshot.tables.push_back(table("sales", "t", {}));
  snapshot.tables.push_back(table("public", "t", {}));
  // The display name leaves public off, so the OIDs are computed from "sales.t_pkey" and "t_pkey",
  // while the name column holds t_pkey for both tables. The last value is the key column's
  // position.
  auto constraint = [](const char* display, const char* schema) {
    return std::vector<RowValue>{
        V::integer(static_cast<int64_t>(catalog_oid(std::string(display) + "_pkey"))),
        V::text("t_pkey"),
        V::integer(static_cast<int64_t>(namespace_oid(schema))),
        V::text("p"),
        V::boolean(false),
        V::boolean(false),
        V::boolean(true),
        V::integer(static_cast<int64_t>(relation_oid(schema, "t"))),
        V::integer(0),
        V::integer(0),
        V::text("1")};
  };
  const CatalogRowList rows = pg_constraint_rows(snapshot);
  EXPECT_EQ(described(rows),
            described({constraint("sales.t", "sales"), constraint("t", "public")}));
  // Two constraints with the same visible name must still have different OIDs, or a join on them
  // would mix up the tables.
  EXPECT_NE(rows[0].at(0), rows[1].at(0));
}

TEST(PgCatalogRows, GeometryColumnsListPointAndGeoColumnsOnly) {
  CatalogSnapshot snapshot;
  // The text column sits between the two spatial ones to show that it is skipped without
  // disturbing their order.
  snapshot.tables.push_back(
      table("public", "places",
            {column("at", Kind{Kind::Point}), column("name", Kind{Kind::Text}),
             column("area", Kind{Kind::Geo})}));
  snapshot.tables.push_back(table("geo", "roads", {column("path", Kind{Kind::Geo})}));
  // The constants are two dimensions and SRID 4326, which the spatial reference test below also
  // expects.
  auto row = [](const char* schema, const char* table_name, const char* column_name,
                const char* type) {
    return std::vector<RowValue>{V::text("zorvial"),   V::text(schema), V::text(table_name),
                                 V::text(column_name), V::integer(2),   V::integer(4326),
                                 V::text(type)};
  };
  // A point column reports POINT, while a geo column may hold other shapes and reports the general
  // GEOMETRY.
  EXPECT_EQ(described(geometry_columns_rows(snapshot)),
            described({row("public", "places", "at", "POINT"),
                       row("public", "places", "area", "GEOMETRY"),
                       row("geo", "roads", "path", "GEOMETRY")}));
}

TEST(PgCatalogRows, SpatialRefSysIsTheOneWgs84Row) {
  const CatalogRowList rows = spatial_ref_sys_rows();
  ASSERT_EQ(rows.size(), 1u);
  // Both size checks are fatal because the lines after them index the row directly.
  ASSERT_EQ(rows[0].size(), 5u);
  EXPECT_EQ(rows[0][0], V::integer(4326));
  EXPECT_EQ(rows[0][1], V::text("EPSG"));
  EXPECT_EQ(rows[0][2], V::integer(4326));
  // The adjacent literals below join into one string of 256 characters. Checking the length first
  // gives a short message when the text is cut off or gains a character.
  EXPECT_EQ(rows[0][3].as_text().size(), 256u);
  EXPECT_EQ(rows[0][3],
            V::text("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
                    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
                    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\","
                    "\"4326\"]]"));
  // The same reference system again, this time in PROJ's notation.
  EXPECT_EQ(rows[0][4], V::text("+proj=longlat +datum=WGS84 +no_defs"));
}

}  // namespace pg_catalog_rows_test
}  // namespace zorvial::lang
