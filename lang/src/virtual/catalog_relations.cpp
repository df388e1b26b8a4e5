/*
 * Holds the table of emulated catalog relations, finds one by name, and derives the OIDs that go
 * with them. build_relations fills the table, catalog_relations shares that one copy, and
 * catalog_view scans it in order for the first match. The OID functions don't read the table: they
 * hash their text with fnv1a and bring the hash into range with reduce_oid, apart from three
 * namespaces that have fixed numbers. As an OID depends on nothing but the text, the same names
 * give the same number on every call and nothing has to be stored.
 */
#include "lang/src/virtual/catalog_relations.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "lang/src/syntax/sql/ascii_case.h"

namespace zorvial::lang {

namespace {

using Columns = std::vector<CatalogRelation::Column>;

// PostgreSQL type OIDs of the relations' columns.
constexpr uint32_t kBool = 16;
// The one-byte "char" type of PostgreSQL, used for code columns such as relkind and contype; it is
// not the SQL char(n).
constexpr uint32_t kChar = 18;
// The identifier type: pg_catalog relations declare their object names with it, while the db_ and
// information_schema relations declare theirs as kText.
constexpr uint32_t kName = 19;
constexpr uint32_t kInt8 = 20;
constexpr uint32_t kInt2 = 21;
constexpr uint32_t kInt4 = 23;
// Also the declared type of columns that PostgreSQL itself keeps as arrays or vectors, such as
// relacl, reloptions, indkey and conkey.
constexpr uint32_t kText = 25;
constexpr uint32_t kOid = 26;
constexpr uint32_t kFloat4 = 700;

std::vector<CatalogRelation> build_relations() {
  // Entry order is lookup order, and column order is the order of the values in a row. A column
  // added in the middle therefore shifts the ones after it, and the code that builds that
  // relation's rows has to change with it.
  return {
      {"", "db_tables",
       Columns{{"name", kText}, {"id", kInt8}, {"rows", kInt8}, {"fields", kInt8}}},
      {"",
       "db_columns",
       {{"table", kText},
        {"name", kText},
        {"kind", kText},
        {"declared_type", kText},
        {"position", kInt8},
        {"not_null", kBool},
        {"has_default", kBool}}},
      {"",
       "db_indexes",
       {{"table", kText},
        {"name", kText},
        {"family", kText},
        {"field", kText},
        {"expression", kText},
        {"state", kText}}},
      {"",
       "db_edges",
       {{"edge_type", kText}, {"from_table", kText}, {"to_table", kText}, {"context", kText}}},
      {"", "db_contexts", {{"name", kText}, {"id", kInt8}}},
      {"information_schema",
       "schemata",
       {{"catalog_name", kText},
        {"schema_name", kText},
        {"schema_owner", kText},
        {"default_character_set_catalog", kText},
        {"default_character_set_schema", kText},
        {"default_character_set_name", kText},
        {"sql_path", kText}}},
      {"information_schema",
       "tables",
       {{"table_catalog", kText},
        {"table_schema", kText},
        {"table_name", kText},
        {"table_type", kText},
        {"self_referencing_column_name", kText},
        {"reference_generation", kText},
        {"user_defined_type_catalog", kText},
        {"user_defined_type_schema", kText},
        {"user_defined_type_name", kText},
        {"is_insertable_into", kText},
        {"is_typed", kText},
        {"commit_action", kText}}},
      {"information_schema",
       "columns",
       {{"table_catalog", kText},
        {"table_schema", kText},
        {"table_name", kText},
        {"column_name", kText},
        {"ordinal_position", kInt8},
        {"column_default", kText},
        {"is_nullable", kText},
        {"data_type", kText},
        {"character_maximum_length", kInt8},
        {"numeric_precision", kInt8},
        {"numeric_scale", kInt8},
        {"datetime_precision", kInt8},
        {"udt_catalog", kText},
        {"udt_schema", kText},
        {"udt_name", kText}}},
      {"information_schema",
       "table_constraints",
       {{"constraint_catalog", kText},
        {"constraint_schema", kText},
        {"constraint_name", kText},
        {"table_catalog", kText},
        {"table_schema", kText},
        {"table_name", kText},
        {"constraint_type", kText},
        {"is_deferrable", kText},
        {"initially_deferred", kText},
        {"enforced", kText}}},
      {"information_schema",
       "key_column_usage",
       {{"constraint_catalog", kText},
        {"constraint_schema", kText},
        {"constraint_name", kText},
        {"table_catalog", kText},
        {"table_schema", kText},
        {"table_name", kText},
        {"column_name", kText},
        {"ordinal_position", kInt8},
        {"position_in_unique_constraint", kInt8}}},
      {"pg_catalog",
       "pg_namespace",
       {{"oid", kOid}, {"nspname", kName}, {"nspowner", kOid}, {"nspacl", kText}}},
      {"pg_catalog",
       "pg_class",
       {{"oid", kOid},
        {"relname", kName},
        {"relnamespace", kOid},
        {"reltype", kOid},
        {"relowner", kOid},
        {"relam", kOid},
        {"relpages", kInt4},
        {"reltuples", kFloat4},
        {"reltoastrelid", kOid},
        {"relhasindex", kBool},
        {"relisshared", kBool},
        {"relpersistence", kChar},
        {"relkind", kChar},
        {"relnatts", kInt2},
        {"relchecks", kInt2},
        {"relhasrules", kBool},
        {"relhastriggers", kBool},
        {"relhassubclass", kBool},
        {"relrowsecurity", kBool},
        {"relispopulated", kBool},
        {"relreplident", kChar},
        {"relispartition", kBool},
        {"reltablespace", kOid},
        {"relacl", kText},
        {"reloptions", kText}}},
      {"pg_catalog",
       "pg_attribute",
       {{"attrelid", kOid},
        {"attname", kName},
        {"atttypid", kOid},
        {"attstattarget", kInt4},
        {"attlen", kInt2},
        {"attnum", kInt2},
        {"attndims", kInt4},
        {"atttypmod", kInt4},
        {"attbyval", kBool},
        {"attstorage", kChar},
        {"attalign", kChar},
        {"attnotnull", kBool},
        {"atthasdef", kBool},
        {"attidentity", kChar},
        {"attgenerated", kChar},
        {"attisdropped", kBool},
        {"attislocal", kBool},
        {"attinhcount", kInt4},
        {"attcollation", kOid}}},
      {"pg_catalog",
       "pg_type",
       {{"oid", kOid},
        {"typname", kName},
        {"typnamespace", kOid},
        {"typowner", kOid},
        {"typlen", kInt2},
        {"typbyval", kBool},
        {"typtype", kChar},
        {"typcategory", kChar},
        {"typispreferred", kBool},
        {"typisdefined", kBool},
        {"typdelim", kChar},
        {"typrelid", kOid},
        {"typelem", kOid},
        {"typarray", kOid},
        {"typnotnull", kBool},
        {"typbasetype", kOid},
        {"typtypmod", kInt4},
        {"typndims", kInt4}}},
      {"pg_catalog",
       "pg_index",
       {{"indexrelid", kOid},
        {"indrelid", kOid},
        {"indnatts", kInt2},
        {"indnkeyatts", kInt2},
        {"indisunique", kBool},
        {"indisprimary", kBool},
        {"indisexclusion", kBool},
        {"indimmediate", kBool},
        {"indisclustered", kBool},
        {"indisvalid", kBool},
        {"indisready", kBool},
        {"indislive", kBool},
        {"indkey", kText}}},
      {"pg_catalog",
       "pg_indexes",
       {{"schemaname", kName},
        {"tablename", kName},
        {"indexname", kName},
        {"tablespace", kName},
        {"indexdef", kText}}},
      {"pg_catalog",
       "pg_description",
       {{"objoid", kOid}, {"classoid", kOid}, {"objsubid", kInt4}, {"description", kText}}},
      {"pg_catalog",
       "pg_constraint",
       {{"oid", kOid},
        {"conname", kName},
        {"connamespace", kOid},
        {"contype", kChar},
        {"condeferrable", kBool},
        {"condeferred", kBool},
        {"convalidated", kBool},
        {"conrelid", kOid},
        {"contypid", kOid},
        {"conindid", kOid},
        {"conkey", kText}}},
      {"pg_catalog",
       "pg_tables",
       {{"schemaname", kName},
        {"tablename", kName},
        {"tableowner", kName},
        {"tablespace", kName},
        {"hasindexes", kBool},
        {"hasrules", kBool},
        {"hastriggers", kBool},
        {"rowsecurity", kBool}}},
      {"public",
       "geometry_columns",
       {{"f_table_catalog", kText},
        {"f_table_schema", kText},
        {"f_table_name", kText},
        {"f_geometry_column", kText},
        {"coord_dimension", kInt8},
        {"srid", kInt8},
        {"type", kText}}},
      {"public",
       "spatial_ref_sys",
       {{"srid", kInt8},
        {"auth_name", kText},
        {"auth_srid", kInt8},
        {"srtext", kText},
        {"proj4text", kText}}},
  };
}

// A bare `tables` or `columns` would shadow the user tables most often given those names, so
// only their qualified forms find them.
bool bare_lookup_skips(const CatalogRelation& relation) {
  // The test reads the relation's own lower-case spelling from the table, not what the user typed,
  // so exact comparison is enough: a bare TABLES is skipped just like tables. The other
  // information_schema relations, such as schemata, are still found bare.
  return relation.schema == "information_schema" &&
         (relation.name == "tables" || relation.name == "columns");
}

// FNV-1a over 64 bits of the bytes of each part in turn.
uint64_t fnv1a(std::initializer_list<std::string_view> parts) {
  // The standard 64-bit offset basis. This and the prime below feed every hashed OID, so changing
  // either renumbers them all.
  uint64_t hash = 14695981039346656037ull;
  for (std::string_view part : parts) {
    for (char byte : part) {
      // The cast matters where char is signed: the byte C3 would otherwise widen to
      // FFFFFFFFFFFFFFC3 and flip the upper 56 bits as well, giving non-ASCII names a different
      // hash from one platform to another.
      hash ^= static_cast<uint8_t>(byte);
      // Unsigned overflow wraps modulo 2^64, which is what FNV relies on. The multiplication comes
      // after the xor; the other order would be FNV-1, with different results.
      hash *= 1099511628211ull;
    }
  }
  // No boundary between parts goes into the hash: {"app", ".", "users"} gives the same value as
  // {"app.users"}. Callers that need a separator pass it as a part.
  return hash;
}

// The remainder is 0 to 1,999,999,999, so a hash of 2,000,000,005 becomes 5 + 16,385 = 16,390. The
// results stay above the numbers PostgreSQL keeps for built-in objects and below 2^31, so they
// also fit a signed 32-bit integer.
uint64_t reduce_oid(uint64_t hash) { return hash % 2000000000ull + 16385ull; }

}  // namespace

std::span<const CatalogRelation> catalog_relations() {
  // Built on the first call, which C++ makes safe when several threads arrive together, and not
  // changed afterwards, so the returned span stays valid until static objects are destroyed at
  // exit.
  static const std::vector<CatalogRelation> relations = build_relations();
  return relations;
}

// Returns the relation by value, so the caller holds no reference into the shared table.
std::optional<CatalogRelation> catalog_view(std::string_view name) {
  // Only the first point splits the name: pg_catalog.pg_class has it at 10 and gives pg_catalog
  // and pg_class. A name with two points, such as a.b.c, looks for a relation b.c and finds none,
  // since no entry has a point in its name.
  const size_t point = name.find('.');
  for (const CatalogRelation& relation : catalog_relations()) {
    if (point == std::string_view::npos) {
      // A bare name is compared with the relation name alone, whatever its schema, so the first
      // entry in table order would win if two shared a name. A skipped entry doesn't end the scan.
      if (ascii_equals_ignoring_case(relation.name, name) && !bare_lookup_skips(relation))
        return relation;
    } else if (ascii_equals_ignoring_case(relation.schema, name.substr(0, point)) &&
               ascii_equals_ignoring_case(relation.name, name.substr(point + 1))) {
      return relation;
    }
  }
  return std::nullopt;
}

// The text is hashed as given, without case folding, so Users and users are hashed as different
// texts.
uint64_t catalog_oid(std::string_view text) { return reduce_oid(fnv1a({text})); }

// A public relation is hashed by its bare name, so users in public has the OID
// catalog_oid("users"). The schema comparison is exact, unlike the lookup in catalog_view, so
// callers pass the stored spelling.
uint64_t relation_oid(std::string_view schema, std::string_view name) {
  if (schema == "public") return catalog_oid(name);
  // For app and users this hashes app.users, the same number as catalog_oid("app.users").
  return reduce_oid(fnv1a({schema, ".", name}));
}

uint64_t namespace_oid(std::string_view schema) {
  // 11 and 2200 are the numbers these schemas have in PostgreSQL itself. All three fixed values
  // lie below 16,385, the lowest that reduce_oid returns, so no hashed OID can equal them.
  if (schema == "pg_catalog") return 11;
  if (schema == "public") return 2200;
  if (schema == "information_schema") return 13000;
  // The trailing zero byte makes the hashed text of a schema app differ from that of a public
  // table app. The length is given because a string_view made from the literal alone would stop at
  // the zero byte and be empty.
  return reduce_oid(fnv1a({schema, std::string_view("\0", 1)}));
}

}  // namespace zorvial::lang
