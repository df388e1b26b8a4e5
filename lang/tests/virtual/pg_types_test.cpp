// The emulated PostgreSQL types: pg_type's seventeen entries, the type a column reports from its
// declared type and kind, and the information_schema names of each typname.
#include "lang/src/virtual/pg_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace pg_types_test {

using engine::Kind;

// Pins the whole table, then cross-checks the separate base type list against it by oid. The last
// two numbers of an entry link element and array types both ways: int8 (20) names 1016 as its
// array, and _int8 (1016) names 20 as its element. A 0 means no link, as for bytea, geometry and
// vector, so adding an array type means editing both entries.
TEST(PgTypes, PgTypeRowsAreTheSeventeenEntriesInOidOrder) {
  const std::vector<PgTypeDescriptor> expected = {
      {"bool", "B", 11, 16, 1, 0, 1000},
      {"bytea", "U", 11, 17, -1, 0, 0},
      {"int8", "N", 11, 20, 8, 0, 1016},
      {"text", "S", 11, 25, -1, 0, 1009},
      {"float8", "N", 11, 701, 8, 0, 1022},
      {"_bool", "A", 11, 1000, -1, 16, 0},
      {"_text", "A", 11, 1009, -1, 25, 0},
      {"_int8", "A", 11, 1016, -1, 20, 0},
      {"_float8", "A", 11, 1022, -1, 701, 0},
      {"date", "D", 11, 1082, 4, 0, 1182},
      {"_date", "A", 11, 1182, -1, 1082, 0},
      {"timestamptz", "D", 11, 1184, 8, 0, 1185},
      {"_timestamptz", "A", 11, 1185, -1, 1184, 0},
      {"jsonb", "U", 11, 3802, -1, 0, 3807},
      {"_jsonb", "A", 11, 3807, -1, 3802, 0},
      {"geometry", "U", 2200, 18000, -1, 0, 0},
      {"vector", "U", 2200, 18001, -1, 0, 0},
  };
  EXPECT_EQ(pg_type_rows(), expected);
  // Every base type is one of the entries, with the same name, category, length and namespace.
  EXPECT_EQ(pg_base_types().size(), 10u);
  // The ten base types are the entries whose names lack a leading underscore; the other seven are
  // their arrays.
  for (const PgTypeInfo& type : pg_base_types()) {
    // The comparisons below run only on an oid match, so without this flag a base type absent from
    // the table would pass unnoticed.
    bool found = false;
    for (const PgTypeDescriptor& row : expected)
      if (row.oid == static_cast<int32_t>(type.oid)) {
        found = true;
        EXPECT_EQ(row.name, type.typname);
        // typcategory is a single character while the row holds a string, hence the one-character
        // string.
        EXPECT_EQ(row.category, std::string(1, type.typcategory));
        EXPECT_EQ(row.length, type.typlen);
        EXPECT_EQ(row.namespace_oid, type.namespace_oid);
      }
    EXPECT_TRUE(found) << type.typname;
  }
  // 1000 is _bool, which has a row in the table but is no base type, so the lookup comes back
  // empty.
  EXPECT_FALSE(pg_type_info(1000));
}

// A recognised declaration overrides the kind: Int declared "date" reports 1082, not 20. Matching
// ignores case and goes by prefix, so the full "TIMESTAMP WITH TIME ZONE" and the short
// "timestamptz" both give 1184. "TIMESTAM" falls short of the prefix and "VARCHAR(20)" matches
// none, so both fall back to their Text kind, 25.
TEST(PgTypes, TheDeclaredTypeDecidesBeforeTheKind) {
  struct Case {
    Kind kind;
    std::optional<std::string> declared;
    uint32_t oid;
    const char* typname;
  };
  const Case cases[] = {
      {Kind{Kind::Text}, std::nullopt, 25, "text"},
      {Kind{Kind::Text}, "TEXT", 25, "text"},
      {Kind{Kind::Int}, std::nullopt, 20, "int8"},
      {Kind{Kind::Real}, std::nullopt, 701, "float8"},
      {Kind{Kind::Bool}, std::nullopt, 16, "bool"},
      {Kind{Kind::Json}, std::nullopt, 3802, "jsonb"},
      {Kind{Kind::Geo}, std::nullopt, 18000, "geometry"},
      {Kind{Kind::Point}, std::nullopt, 18000, "geometry"},
      {Kind::vector(3), std::nullopt, 18001, "vector"},
      {Kind{Kind::Int}, "TIMESTAMP WITH TIME ZONE", 1184, "timestamptz"},
      {Kind{Kind::Text}, "timestamptz", 1184, "timestamptz"},
      {Kind{Kind::Int}, "date", 1082, "date"},
      {Kind{Kind::Text}, "DATETIME", 1082, "date"},  // merely begins with DATE
      {Kind{Kind::Int}, "", 20, "int8"},             // an empty declaration is none
      {Kind{Kind::Text}, "VARCHAR(20)", 25, "text"},
      {Kind{Kind::Text}, "TIMESTAM", 25, "text"},
  };
  for (const Case& c : cases) {
    const PgColumnType type = pg_type_name(c.kind, c.declared);
    // The label tells a missing declaration, printed as (none), from an empty one, printed as
    // nothing.
    EXPECT_EQ(type.oid, c.oid) << c.declared.value_or("(none)");
    EXPECT_EQ(type.typname, c.typname) << c.declared.value_or("(none)");
  }
}

TEST(PgTypes, DataTypeNameAndUdtSchemaOfEachTypname) {
  // The schema agrees with the namespace number in the table above: vector and geometry carry 2200
  // and report public, the others carry 11 and report pg_catalog. An array name such as _int8
  // reports plain text as its data type, not a name built from its element.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"text", "text", "pg_catalog"},
      {"int8", "bigint", "pg_catalog"},
      {"bool", "boolean", "pg_catalog"},
      {"date", "date", "pg_catalog"},
      {"jsonb", "jsonb", "pg_catalog"},
      {"bytea", "bytea", "pg_catalog"},
      {"float8", "double precision", "pg_catalog"},
      {"vector", "USER-DEFINED", "public"},
      {"geometry", "USER-DEFINED", "public"},
      {"timestamptz", "timestamp with time zone", "pg_catalog"},
      {"_int8", "text", "pg_catalog"},
  };
  for (const auto& [typname, data_type, schema] : cases) {
    EXPECT_EQ(sql_data_type_name(typname), data_type) << typname;
    EXPECT_EQ(pg_udt_schema(typname), schema) << typname;
  }
}

}  // namespace pg_types_test
}  // namespace zorvial::lang
