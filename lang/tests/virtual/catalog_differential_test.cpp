// The catalog relations against the engine's own catalog: for random schemas built through SQL
// (schemas, tables, declared types, column rules, index kinds), the rows of
// information_schema.columns, pg_attribute and db_columns agree with collection_layout, and
// those of db_indexes and pg_index with collection_indexes, read directly. The expected rows
// are derived here from the engine's records by the relations' published rules, not by the
// builders under test; the OIDs by an FNV-1a of this file's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/kernel/src/base/str.h"
#include "lang/tests/virtual/catalog_rows_fixture.h"

namespace zorvial::lang::testing {
namespace catalog_differential_test {

using kernel::str_cat;

// --- The reference: the relations' rules over the engine's records. ---

int64_t reference_oid(std::string_view text) {
  // FNV-1a mixes in each byte before multiplying, and the unsigned 64-bit product is meant to
  // wrap.
  uint64_t hash = 14695981039346656037ull;
  // The bytes are read as unsigned char. A signed char would sign-extend bytes from 0x80 up and
  // give another hash for names outside ASCII.
  for (unsigned char byte : text) hash = (hash ^ byte) * 1099511628211ull;
  // The result lies between 16385 and 2000016384, so it is positive and fits a signed 32-bit
  // integer.
  return static_cast<int64_t>(hash % 2000000000ull + 16385);
}

// A table in `public` is hashed by its bare name and any other with its schema: t0 in s0 hashes
// `s0.t0`. Both pg_attribute and pg_index use this value to point at their table.
int64_t reference_relation_oid(const std::string& schema, const std::string& name) {
  return reference_oid(schema == "public" ? name : schema + "." + name);
}

// The type facts that the PostgreSQL-style relations report for one column. A typlen of -1 stands
// for a variable length. udt_schema is `public` for geometry and vector and `pg_catalog` for the
// other types.
struct ReferenceType {
  int64_t oid;
  std::string typname;
  int64_t typlen;
  std::string data_type;
  std::string udt_schema;
};

// The declared text is looked at first because dates and timestamps are stored as Int: a
// TIMESTAMPTZ column must report 1184, not the 20 of int8. Other declared names have no effect
// here, so INT and BIGINT both report int8, and REAL reports float8.
ReferenceType reference_type(const engine::Kind& kind, const std::optional<std::string>& declared) {
  if (declared && !declared->empty()) {
    // Matching works on an upper-cased copy, so the case of the declaration does not matter.
    // Testing by prefix lets TIMESTAMPTZ and TIMESTAMP WITH TIME ZONE share one result.
    std::string upper = *declared;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper.starts_with("TIMESTAMP"))
      return {1184, "timestamptz", 8, "timestamp with time zone", "pg_catalog"};
    if (upper.starts_with("DATE")) return {1082, "date", 4, "date", "pg_catalog"};
  }
  // Geo and Point collapse into one geometry type here, although reference_kind_name keeps them
  // apart. The switch has no default, so compilers that warn about unhandled enumerators will
  // point here when a kind is added.
  switch (kind.code) {
    case engine::Kind::Text:
      return {25, "text", -1, "text", "pg_catalog"};
    case engine::Kind::Int:
      return {20, "int8", 8, "bigint", "pg_catalog"};
    case engine::Kind::Real:
      return {701, "float8", 8, "double precision", "pg_catalog"};
    case engine::Kind::Bool:
      return {16, "bool", 1, "boolean", "pg_catalog"};
    case engine::Kind::Json:
      return {3802, "jsonb", -1, "jsonb", "pg_catalog"};
    case engine::Kind::Geo:
    case engine::Kind::Point:
      return {18000, "geometry", -1, "USER-DEFINED", "public"};
    case engine::Kind::Vector:
      return {18001, "vector", -1, "USER-DEFINED", "public"};
  }
  return {};
}

// The spelling shown in the `kind` column of db_columns. A vector includes its dimension, as in
// `Vector(3)`.
std::string reference_kind_name(const engine::Kind& kind) {
  switch (kind.code) {
    case engine::Kind::Text:
      return "Text";
    case engine::Kind::Int:
      return "Int";
    case engine::Kind::Real:
      return "Real";
    case engine::Kind::Bool:
      return "Bool";
    case engine::Kind::Json:
      return "Json";
    case engine::Kind::Geo:
      return "Geo";
    case engine::Kind::Point:
      return "Point";
    case engine::Kind::Vector:
      return str_cat("Vector(", kind.dimension, ")");
  }
  return {};
}

// Stands in for the declared type when the layout records none for a field. It is a canonical
// spelling for the kind, so an Int reads as BIGINT and a Real as DOUBLE PRECISION.
std::string reference_declared_text(const engine::Kind& kind) {
  switch (kind.code) {
    case engine::Kind::Text:
      return "TEXT";
    case engine::Kind::Int:
      return "BIGINT";
    case engine::Kind::Real:
      return "DOUBLE PRECISION";
    case engine::Kind::Bool:
      return "BOOLEAN";
    case engine::Kind::Json:
      return "JSONB";
    case engine::Kind::Geo:
      return "GEOMETRY";
    case engine::Kind::Point:
      return "GEOMETRY(Point, 4326)";
    case engine::Kind::Vector:
      return str_cat("VECTOR(", kind.dimension, ")");
  }
  return {};
}

// A missing rule and a rule without a generator both mean no default. The result feeds three
// relations: its text becomes column_default, and its mere presence sets has_default and
// atthasdef. For Uuid5 the text is fixed and does not show the actual arguments.
std::optional<std::string> reference_default(const engine::ColumnRule* rule) {
  if (rule == nullptr || !rule->generator) return std::nullopt;
  switch (rule->generator->kind) {
    case engine::DefaultGenerator::Kind::Now:
      return "now()";
    case engine::DefaultGenerator::Kind::Uuid4:
      return "uuid4()";
    case engine::DefaultGenerator::Kind::Ulid:
      return "ulid()";
    case engine::DefaultGenerator::Kind::Uuid5:
      return "uuid5(namespace, name)";
  }
  return std::nullopt;
}

// The `family` text in db_indexes. Some names follow PostgreSQL access methods, such as btree for
// Scalar and gin for Text, and the others name the engine's own index families.
std::string reference_family(engine::IndexFamily family) {
  switch (family) {
    case engine::IndexFamily::Scalar:
      return "btree";
    case engine::IndexFamily::ExactVector:
      return "exact";
    case engine::IndexFamily::SpatialPoint:
      return "gist";
    case engine::IndexFamily::Text:
      return "gin";
    case engine::IndexFamily::QuantizedVector:
      return "quantized";
    case engine::IndexFamily::SpatialGeometry:
      return "geometry";
    case engine::IndexFamily::VamanaGraph:
      return "vamana";
  }
  return {};
}

// Keeps an absent text apart from an empty one: nullopt becomes a null value, not "".
RowValue text_or_null(const std::optional<std::string>& text) {
  return text ? RowValue::text(*text) : RowValue::null();
}

// One column as gathered from the layout's fields, declared types and column rules, before it is
// spread over the three column relations. The defaults describe a field that has neither a
// declaration nor a rule: nullable and without a default.
struct ReferenceColumn {
  std::string name;
  engine::Kind kind;
  std::optional<std::string> declared;
  std::optional<std::string> default_text;
  bool not_null = false;
};

// Rows are appended collection by collection, then in column or index order. The values within a
// row follow the matching name list below, position by position.
struct ReferenceRows {
  std::vector<std::vector<RowValue>> db_columns, information_schema_columns, pg_attribute,
      db_indexes, pg_index;
};

// The expected rows of the five relations, from collection_names, collection_layout and
// collection_indexes read directly.
ReferenceRows reference_rows(engine::Database& db) {
  ReferenceRows out;
  auto names = engine::collection_names(db);
  // The streamed error is evaluated just when the check fails, since the macro skips the message
  // on success. That matters because a successful result holds no error to display.
  EXPECT_TRUE(names) << names.error().display();
  if (!names) return out;
  for (const auto& qualified : *names) {
    auto id = engine::resolve_collection(db, qualified.schema, qualified.name);
    EXPECT_TRUE(id) << id.error().display();
    // Two layers are tested: the lookup itself may fail, or it may succeed and find no collection.
    // The second case is skipped without a failure.
    if (!id || !*id) continue;
    auto layout = engine::collection_layout(db, **id);
    auto indexes = engine::collection_indexes(db, **id);
    EXPECT_TRUE(layout && indexes);
    if (!layout || !indexes) continue;
    const std::string display =
        qualified.schema == "public" ? qualified.name : qualified.schema + "." + qualified.name;
    const int64_t relation = reference_relation_oid(qualified.schema, qualified.name);

    // _key is not among the layout's fields, so it is put in front by hand as a TEXT column that
    // is not null and has no default. It takes position 1, which moves the first field of the
    // layout to position 2.
    std::vector<ReferenceColumn> columns{
        {"_key", engine::Kind{engine::Kind::Text}, "TEXT", std::nullopt, true}};
    for (const auto& field : layout->fields) {
      ReferenceColumn column{field.name, field.kind, std::nullopt, std::nullopt, false};
      // Declared types are kept apart from the fields and joined by name. The first match wins,
      // and a field without one leaves `declared` empty, so the later code falls back to its kind.
      for (const auto& declared : layout->declared_types)
        if (declared.field == field.name) {
          column.declared = declared.type;
          break;
        }
      // Column rules are joined in the same way. A field without a rule stays nullable and has no
      // default.
      for (const auto& rule : layout->column_rules)
        if (rule.field == field.name) {
          column.not_null = rule.not_null;
          column.default_text = reference_default(&rule);
          break;
        }
      columns.push_back(std::move(column));
    }
    for (size_t at = 0; at < columns.size(); ++at) {
      const ReferenceColumn& column = columns[at];
      const ReferenceType type = reference_type(column.kind, column.declared);
      // Positions start at 1 and count _key, and the same number serves db_columns,
      // ordinal_position and attnum.
      const int64_t position = static_cast<int64_t>(at + 1);
      out.db_columns.push_back({
          RowValue::text(display),
          RowValue::text(column.name),
          RowValue::text(reference_kind_name(column.kind)),
          RowValue::text(column.declared ? *column.declared : reference_declared_text(column.kind)),
          RowValue::integer(position),
          RowValue::boolean(column.not_null),
          RowValue::boolean(column.default_text.has_value()),
      });
      // The four nulls in a row fill character_maximum_length, numeric_precision, numeric_scale
      // and datetime_precision, whatever the type. is_nullable is the reverse of not_null and is
      // text, so a required column says NO.
      out.information_schema_columns.push_back({
          RowValue::text("zorvial"),
          RowValue::text(qualified.schema),
          RowValue::text(qualified.name),
          RowValue::text(column.name),
          RowValue::integer(position),
          text_or_null(column.default_text),
          RowValue::text(column.not_null ? "NO" : "YES"),
          RowValue::text(type.data_type),
          RowValue::null(),
          RowValue::null(),
          RowValue::null(),
          RowValue::null(),
          RowValue::text("zorvial"),
          RowValue::text(type.udt_schema),
          RowValue::text(type.typname),
      });
      // Just the relation, name, type, position, null rule and default vary here; the rest is
      // constant or follows from typlen. A bigint with typlen 8 is passed by value with storage
      // `p`, while a text with -1 is not and has storage `x`. The type modifier is always -1, so a
      // vector's dimension does not show in this relation.
      out.pg_attribute.push_back({
          RowValue::integer(relation),
          RowValue::text(column.name),
          RowValue::integer(type.oid),
          RowValue::integer(-1),
          RowValue::integer(type.typlen),
          RowValue::integer(position),
          RowValue::integer(0),
          RowValue::integer(-1),
          RowValue::boolean(type.typlen > 0),
          RowValue::text(type.typlen >= 1 ? "p" : "x"),
          RowValue::text("i"),
          RowValue::boolean(column.not_null),
          RowValue::boolean(column.default_text.has_value()),
          RowValue::text(""),
          RowValue::text(""),
          RowValue::boolean(false),
          RowValue::boolean(true),
          RowValue::integer(0),
          RowValue::integer(0),
      });
    }
    for (const auto& index : *indexes) {
      // Stays empty for an index on the plain column, which text_or_null turns into a null.
      // Otherwise it is `lower` or a JSON member access.
      std::optional<std::string> expression;
      if (index.expression) {
        if (index.expression->kind == engine::IndexExpression::Kind::Lower) {
          expression = "lower";
        } else {
          std::string member;
          // A quote inside the member name is doubled, as in an SQL string: the member it's
          // becomes `->>'it''s'`.
          for (char c : index.expression->member) member += c == '\'' ? "''" : std::string(1, c);
          expression = "->>'" + member + "'";
        }
      }
      std::string state = index.state == engine::IndexState::Ready      ? "ready"
                          : index.state == engine::IndexState::Dropping ? "dropping"
                                                                        : "";
      // Building is handled on its own because its text includes the cursor: a build_cursor of 42
      // gives `building (after 42)`. The expression above leaves the string empty for it.
      if (index.state == engine::IndexState::Building)
        state = str_cat("building (after ", index.build_cursor, ")");
      // Holds the 1-based position of the indexed column as text, counting _key. An index on the
      // first layout field thus has `2`. A field that matches no column keeps `0`.
      std::string indkey = "0";
      for (size_t at = 0; at < columns.size(); ++at)
        if (columns[at].name == index.field) {
          indkey = std::to_string(at + 1);
          break;
        }
      // A building index is live but neither valid nor ready, a ready one is all three, and a
      // dropping one is none of them.
      const bool ready = index.state == engine::IndexState::Ready;
      out.db_indexes.push_back({
          RowValue::text(display),
          RowValue::text(index.name),
          RowValue::text(reference_family(index.family)),
          RowValue::text(index.field),
          text_or_null(expression),
          RowValue::text(state),
      });
      // The index OID hashes the bare index name, without the schema, unlike the table's OID
      // beside it. indnatts and indnkeyatts are fixed at 1, since the record names a single field.
      out.pg_index.push_back({
          RowValue::integer(reference_oid(index.name)),
          RowValue::integer(relation),
          RowValue::integer(1),
          RowValue::integer(1),
          RowValue::boolean(index.unique),
          RowValue::boolean(false),
          RowValue::boolean(false),
          RowValue::boolean(true),
          RowValue::boolean(false),
          RowValue::boolean(ready),
          RowValue::boolean(ready),
          RowValue::boolean(index.state != engine::IndexState::Dropping),
          RowValue::text(indkey),
      });
    }
  }
  return out;
}

// Each list gives the names for the values pushed in reference_rows, in the same order. Adding,
// removing or moving a column means changing both places together, or values end up under the
// wrong names.
const std::vector<std::string> kDbColumns{"table",    "name",     "kind",       "declared_type",
                                          "position", "not_null", "has_default"};
const std::vector<std::string> kInformationSchemaColumns{
    "table_catalog",     "table_schema",     "table_name",
    "column_name",       "ordinal_position", "column_default",
    "is_nullable",       "data_type",        "character_maximum_length",
    "numeric_precision", "numeric_scale",    "datetime_precision",
    "udt_catalog",       "udt_schema",       "udt_name"};
const std::vector<std::string> kPgAttribute{
    "attrelid",     "attname",    "atttypid",    "attstattarget", "attlen",
    "attnum",       "attndims",   "atttypmod",   "attbyval",      "attstorage",
    "attalign",     "attnotnull", "atthasdef",   "attidentity",   "attgenerated",
    "attisdropped", "attislocal", "attinhcount", "attcollation"};
const std::vector<std::string> kDbIndexes{"table", "name",       "family",
                                          "field", "expression", "state"};
const std::vector<std::string> kPgIndex{
    "indexrelid",   "indrelid",       "indnatts",     "indnkeyatts",    "indisunique",
    "indisprimary", "indisexclusion", "indimmediate", "indisclustered", "indisvalid",
    "indisready",   "indislive",      "indkey"};

// --- The random schemas. ---

struct ColumnChoice {
  // The spelling is pasted into CREATE TABLE as it stands.
  std::string_view type;
  // Guides the choice of defaults and index targets in RandomSchema. The expected rows do not use
  // it: they take the kind from the layout the engine holds.
  engine::Kind::Code code;
};

// Several spellings share one kind on purpose of coverage: DATE, TIMESTAMPTZ and BIGINT are all
// Int, so the relations can tell them apart just by the declared text. VECTOR appears with two
// dimensions because the dimension is part of its kind name.
const ColumnChoice kColumnChoices[] = {
    {"TEXT", engine::Kind::Text},
    {"INT", engine::Kind::Int},
    {"BIGINT", engine::Kind::Int},
    {"REAL", engine::Kind::Real},
    {"DOUBLE PRECISION", engine::Kind::Real},
    {"BOOLEAN", engine::Kind::Bool},
    {"JSONB", engine::Kind::Json},
    {"DATE", engine::Kind::Int},
    {"TIMESTAMPTZ", engine::Kind::Int},
    {"TIMESTAMP WITH TIME ZONE", engine::Kind::Int},
    {"VECTOR(3)", engine::Kind::Vector},
    {"VECTOR(8)", engine::Kind::Vector},
    {"GEOMETRY(Point, 4326)", engine::Kind::Point},
    {"GEOMETRY(Polygon)", engine::Kind::Geo},
};

struct RandomColumn {
  std::string name;
  ColumnChoice choice;
};

class RandomSchema {
 public:
  // With one standard library, a seed always yields the same schemas. The generator's sequence is
  // fixed by the standard, but uniform_int_distribution may map it differently in another library.
  explicit RandomSchema(uint64_t seed) : rng_(seed) {}

  // Builds the round's schemas, tables and indexes through `session`; a refused CREATE INDEX
  // is left out (the comparison reads what the engine holds), any other refusal fails.
  void build(SqlSession& session) {
    std::vector<std::string> schemas{"public"};
    // Gives zero, one or two schemas besides `public`.
    const size_t user_schemas = pick(3);
    for (size_t at = 0; at < user_schemas; ++at) {
      // The second schema has capitals and a space, so it needs quotes. They are stored as part of
      // the string, which lets later statements paste it in unchanged.
      const std::string schema = at == 1 ? "\"Mixed Case\"" : str_cat("s", at);
      run_ok(session, "CREATE SCHEMA " + schema);
      schemas.push_back(schema);
    }
    const size_t tables = 1 + pick(4);
    for (size_t table = 0; table < tables; ++table) {
      // The table number runs on across schemas, so no two tables of a round share a bare name.
      const std::string name = schemas[pick(schemas.size())] + "." + str_cat("t", table);
      std::vector<RandomColumn> columns;
      std::string sql = "CREATE TABLE " + name + " (";
      const size_t count = pick(6);
      for (size_t at = 0; at < count; ++at) {
        const ColumnChoice& choice = kColumnChoices[pick(std::size(kColumnChoices))];
        RandomColumn column{str_cat("c", at), choice};
        sql += str_cat(at == 0 ? "" : ", ", column.name, " ", choice.type);
        const bool text = choice.code == engine::Kind::Text;
        // now() is offered to INT, BIGINT and the timestamp types. DATE is left out, although it
        // is stored as Int too.
        const bool clock =
            choice.type == "INT" || choice.type == "BIGINT" || choice.type.starts_with("TIMESTAMP");
        // The random draw sits behind the type test, so a column that cannot take the default
        // consumes no number. Reordering or adding draws changes the schemas that follow from the
        // same seed.
        if (text && pick(3) == 0) sql += pick(2) == 0 ? " DEFAULT uuid4()" : " DEFAULT ulid()";
        if (clock && pick(3) == 0) sql += " DEFAULT now()";
        if (pick(3) == 0) sql += " NOT NULL";
        columns.push_back(std::move(column));
      }
      // With no random columns the parentheses would be empty, so _key is written out. The
      // reference expects that column in any case, and the table then has one row in the column
      // relations.
      if (count == 0) sql += "_key TEXT PRIMARY KEY";
      sql += pick(2) == 0 ? ") WITH (index: none)" : ")";
      run_ok(session, sql);
      // About one table in four gets a column after creation, which checks that an altered layout
      // is reported too. It joins `columns` so that it can also receive an index.
      if (pick(4) == 0) {
        run_ok(session, str_cat("ALTER TABLE ", name, " ADD COLUMN added INT"));
        columns.push_back({"added", {"INT", engine::Kind::Int}});
      }
      for (const auto& column : columns)
        if (pick(2) == 0) create_index(session, name, column);
    }
  }

 private:
  // Returns a value from 0 to n - 1. n must be at least 1, because 0 - 1 wraps around to the
  // largest size_t.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void create_index(SqlSession& session, const std::string& table, const RandomColumn& column) {
    const std::string& c = column.name;
    // Holds the index forms that suit the column's kind, one of which is drawn below. `UNIQUE` is
    // a marker and not SQL text: it selects the CREATE UNIQUE INDEX statement further down.
    std::vector<std::string> targets;
    switch (column.choice.code) {
      case engine::Kind::Text:
        targets = {str_cat("(", c, ")"), str_cat("(lower(", c, "))"),
                   str_cat("USING gin (to_tsvector('simple', ", c, "))"), "UNIQUE"};
        break;
      case engine::Kind::Json:
        // The second member has a quote in it, so the round trip through the engine also tests the
        // doubling of quotes in the expression text.
        targets = {str_cat("((", c, "->>'name'))"), str_cat("((", c, "->>'it''s'))")};
        break;
      case engine::Kind::Vector:
        targets = {str_cat("USING exact (", c, ")"), str_cat("USING quantized (", c, ")"),
                   str_cat("USING vamana (", c, ")")};
        break;
      case engine::Kind::Point:
      case engine::Kind::Geo:
        targets = {str_cat("USING gist (", c, ")")};
        break;
      // Covers the kinds without a case of their own: Int, Real and Bool.
      default:
        targets = {str_cat("(", c, ")"), "UNIQUE"};
        break;
    }
    const std::string& target = targets[pick(targets.size())];
    // Yields quoted names with a space, such as "i0 c2". The counter goes up even if the statement
    // is then refused, so a name is not reused within a round, and the OIDs hashed from bare index
    // names come from distinct texts.
    const std::string name = str_cat("\"i", index_count_++, " ", c, "\"");
    const std::string sql = target == "UNIQUE"
                                ? str_cat("CREATE UNIQUE INDEX ", name, " ON ", table, " (", c, ")")
                                : str_cat("CREATE INDEX ", name, " ON ", table, " ", target);
    // Counts accepted statements alone, which is what the test needs to know that the index
    // relations had rows to compare.
    if (session.run(sql)) ++indexes_created_;
  }

  std::mt19937_64 rng_;
  size_t index_count_ = 0;

 public:
  size_t indexes_created_ = 0;
};

// Each round starts a new session and a new seed, builds a schema, derives the expected rows and
// then compares five relations. The seeds are fixed, so the round number in the trace is enough to
// repeat a failing schema.
TEST(CatalogDifferential, RelationsAgreeWithTheEngineCatalogOverRandomSchemas) {
  size_t indexes = 0;
  for (uint64_t round = 0; round < 12; ++round) {
    SCOPED_TRACE(str_cat("round ", round));
    SqlSession session;
    RandomSchema schema(0x5eed0000 + round);
    schema.build(session);
    // A fatal assertion inside a helper leaves just that helper, so the test has to ask for it
    // here. Otherwise it would go on to compare a half-built schema.
    if (::testing::Test::HasFatalFailure()) return;
    indexes += schema.indexes_created_;
    // Read after the build is complete, so the expected rows also reflect indexes that were
    // refused and columns that were added later.
    const ReferenceRows expected = reference_rows(session.db());
    EXPECT_EQ(catalog_json_rows(session, "SELECT * FROM db_columns"),
              expected_json_rows(kDbColumns, expected.db_columns));
    EXPECT_EQ(catalog_json_rows(session, "SELECT * FROM information_schema.columns"),
              expected_json_rows(kInformationSchemaColumns, expected.information_schema_columns));
    EXPECT_EQ(catalog_json_rows(session, "SELECT * FROM pg_attribute"),
              expected_json_rows(kPgAttribute, expected.pg_attribute));
    EXPECT_EQ(catalog_json_rows(session, "SELECT * FROM db_indexes"),
              expected_json_rows(kDbIndexes, expected.db_indexes));
    EXPECT_EQ(catalog_json_rows(session, "SELECT * FROM pg_index"),
              expected_json_rows(kPgIndex, expected.pg_index));
  }
  // The rounds exercise the index relations, not only the column ones.
  EXPECT_GT(indexes, 10u);
}

}  // namespace catalog_differential_test
}  // namespace zorvial::lang::testing
