/*
 * Pins down the list of catalog relations, the lookup of a relation by name and the numbers
 * computed as OIDs. The lookup test names a relation by its place in the list, so it depends on
 * the order that the first test fixes: inserting or moving an entry shifts the expected numbers
 * there. The OID test compares with literal values first, then with catalog_oid over spelled-out
 * input, which shows what the relation and namespace functions hash. Name lookup ignores ASCII
 * case, while the OID functions do not.
 */
#include "lang/src/virtual/catalog_relations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace catalog_relations_test {

// The relation's number in the table, from 1; 0 for none.
int relation_number(const std::optional<CatalogRelation>& relation) {
  if (!relation) return 0;
  const auto relations = catalog_relations();
  for (size_t index = 0; index < relations.size(); ++index)
    if (relations[index] == *relation) return static_cast<int>(index) + 1;
  // A relation was returned that the list does not hold. No case expects -1, so this fails and is
  // not mistaken for "none".
  return -1;
}

TEST(CatalogRelationsTest, TheTableHoldsTwentyOneRelationsInLookupOrder) {
  const auto relations = catalog_relations();
  // Fatal, because the checks below index up to relations[20] and would read past the end of a
  // shorter list.
  ASSERT_EQ(relations.size(), 21u);
  std::vector<std::string> names;
  // The db_ relations have an empty schema, so their joined names begin with a dot.
  for (const CatalogRelation& relation : relations)
    names.push_back(relation.schema + "." + relation.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       ".db_tables",
                       ".db_columns",
                       ".db_indexes",
                       ".db_edges",
                       ".db_contexts",
                       "information_schema.schemata",
                       "information_schema.tables",
                       "information_schema.columns",
                       "information_schema.table_constraints",
                       "information_schema.key_column_usage",
                       "pg_catalog.pg_namespace",
                       "pg_catalog.pg_class",
                       "pg_catalog.pg_attribute",
                       "pg_catalog.pg_type",
                       "pg_catalog.pg_index",
                       "pg_catalog.pg_indexes",
                       "pg_catalog.pg_description",
                       "pg_catalog.pg_constraint",
                       "pg_catalog.pg_tables",
                       "public.geometry_columns",
                       "public.spatial_ref_sys",
                   }));
  // Column counts, and the columns of a few relations whole.
  std::vector<size_t> widths;
  // The widths follow the order of the names above. Indexes here count from 0, so relations[11] is
  // pg_class with 25 columns, the relation that the lookup test calls number 12.
  for (const CatalogRelation& relation : relations) widths.push_back(relation.columns.size());
  EXPECT_EQ(widths, (std::vector<size_t>{4,  7,  6,  4,  2, 7, 12, 15, 10, 9, 4,
                                         25, 19, 18, 13, 5, 4, 11, 8,  7,  5}));
  using Columns = std::vector<CatalogRelation::Column>;
  EXPECT_EQ(relations[0].columns,
            (Columns{{"name", 25}, {"id", 20}, {"rows", 20}, {"fields", 20}}));
  EXPECT_EQ(relations[10].columns,
            (Columns{{"oid", 26}, {"nspname", 19}, {"nspowner", 26}, {"nspacl", 25}}));
  EXPECT_EQ(relations[11].columns[7], (CatalogRelation::Column{"reltuples", 700}));
  EXPECT_EQ(relations[11].columns[11], (CatalogRelation::Column{"relpersistence", 18}));
  EXPECT_EQ(relations[11].columns[13], (CatalogRelation::Column{"relnatts", 21}));
  EXPECT_EQ(relations[12].columns[3], (CatalogRelation::Column{"attstattarget", 23}));
  EXPECT_EQ(
      relations[20].columns,
      (Columns{
          {"srid", 20}, {"auth_name", 25}, {"auth_srid", 20}, {"srtext", 25}, {"proj4text", 25}}));
}

TEST(CatalogRelationsTest, LookupOfBareAndQualifiedNames) {
  struct Case {
    const char* name;
    int relation;  // 0: none
  };
  // A bare name is not enough for every relation: `tables` and `columns` are found only with
  // information_schema in front, while `schemata` is found alone. A given schema must be the
  // relation's own, so `public.db_tables` finds nothing but `.db_tables`, with its empty schema,
  // does. A third part after a second dot finds nothing.
  const Case cases[] = {
      {"pg_class", 12},
      {"PG_CATALOG.PG_CLASS", 12},
      {"pg_catalog.Pg_Class", 12},
      {"tables", 0},
      {"COLUMNS", 0},
      {"information_schema.tables", 7},
      {"INFORMATION_SCHEMA.Columns", 8},
      {"schemata", 6},
      {"db_tables", 1},
      {".db_tables", 1},
      {"DB_Contexts", 5},
      {"public.db_tables", 0},
      {"pg_catalog.pg_class.x", 0},
      {"", 0},
      {".", 0},
      {"geometry_columns", 20},
      {"public.spatial_ref_sys", 21},
      {"pg_catalog.spatial_ref_sys", 0},
      {"information_schema.pg_class", 0},
      {"pg_clas", 0},
      {"pg_classx", 0},
      // Only ASCII letters fold: a byte outside them must be identical.
      {"pg\xC3\xA7lass", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relation_number(catalog_view(c.name)), c.relation) << "`" << c.name << "`";
}

// The literal values hold the hash in place: any change to it would give existing tables and
// schemas other OIDs.
TEST(CatalogRelationsTest, EmulatedOids) {
  EXPECT_EQ(relation_oid("public", "abc"), 1385450316u);
  EXPECT_EQ(relation_oid("sales", "abc"), 963140646u);
  EXPECT_EQ(relation_oid("public", ""), 1346672422u);
  // Only the exact bytes "public" hash the bare name.
  EXPECT_EQ(relation_oid("sales", "abc"), catalog_oid("sales.abc"));
  // Case counts here, so a schema written PUBLIC is hashed with its name in front, like any schema
  // other than `public`.
  EXPECT_NE(relation_oid("PUBLIC", "abc"), relation_oid("public", "abc"));
  EXPECT_EQ(relation_oid("PUBLIC", "abc"), catalog_oid("PUBLIC.abc"));

  EXPECT_EQ(namespace_oid("abc"), 1330769010u);
  // These three schemas have fixed numbers, all below 16,385, so no computed OID in the range
  // checked below can equal one of them.
  EXPECT_EQ(namespace_oid("public"), 2200u);
  EXPECT_EQ(namespace_oid("pg_catalog"), 11u);
  EXPECT_EQ(namespace_oid("information_schema"), 13000u);
  // A schema name is hashed with a zero byte after it, which keeps schema `abc` (1330769010) apart
  // from table `public.abc` (1385450316). The explicit length 4 is needed: without it the string
  // would end before the zero byte.
  EXPECT_EQ(namespace_oid("abc"), catalog_oid(std::string("abc\0", 4)));
  EXPECT_NE(namespace_oid("PUBLIC"), 2200u);
  EXPECT_NE(namespace_oid("Pg_Catalog"), 11u);

  EXPECT_EQ(catalog_oid(""), 1346672422u);
  // Every computed OID lies in 16,385 ..= 2,000,016,384.
  for (int n = 0; n < 2000; ++n) {
    // Samples t0 to t1999 against both ends of the range, which spans 2,000,000,000 values.
    const uint64_t oid = catalog_oid("t" + std::to_string(n));
    EXPECT_GE(oid, 16385u);
    EXPECT_LE(oid, 2000016384u);
  }
}

}  // namespace catalog_relations_test
}  // namespace zorvial::lang
