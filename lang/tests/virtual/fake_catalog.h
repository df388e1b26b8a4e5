// A stand-in for the emulated catalog relations in the compiler's tests: the 21 relations with
// their schemas, names, columns and type OIDs in their fixed order, the name lookup of
// catalog_view, and rows the test sets per relation (pg_type's come from its 17 types through
// collect_catalog_rows). A relation whose rows were not set has none; a relation given an error
// answers it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/syntax/sql/ascii_case.h"
#include "lang/src/virtual/catalog_columns.h"
#include "lang/src/virtual/pg_type_rows.h"

namespace zorvial::lang::testing {

using FakeColumns = std::vector<CatalogRelation::Column>;

// The relation table, in lookup order.
inline const std::vector<CatalogRelation>& fake_catalog_relations() {
  // Each entry is a schema, a name and the columns with their type OIDs. The db_ relations have an
  // empty schema, so their display name is the bare name. Of the OIDs used here, 16, 20 and 25 are
  // bool, int8 and text in fake_pg_type_rows() below; the others are not among its types. Column
  // order is part of the contract: it gives the order of `SELECT *` and the positions that
  // compiled expressions refer to, so the rows a test sets must follow it.
  static const std::vector<CatalogRelation> relations = {
      {"", "db_tables", FakeColumns{{"name", 25}, {"id", 20}, {"rows", 20}, {"fields", 20}}},
      {"",
       "db_columns",
       {{"table", 25},
        {"name", 25},
        {"kind", 25},
        {"declared_type", 25},
        {"position", 20},
        {"not_null", 16},
        {"has_default", 16}}},
      {"",
       "db_indexes",
       {{"table", 25},
        {"name", 25},
        {"family", 25},
        {"field", 25},
        {"expression", 25},
        {"state", 25}}},
      {"", "db_edges", {{"edge_type", 25}, {"from_table", 25}, {"to_table", 25}, {"context", 25}}},
      {"", "db_contexts", {{"name", 25}, {"id", 20}}},
      {"information_schema",
       "schemata",
       {{"catalog_name", 25},
        {"schema_name", 25},
        {"schema_owner", 25},
        {"default_character_set_catalog", 25},
        {"default_character_set_schema", 25},
        {"default_character_set_name", 25},
        {"sql_path", 25}}},
      {"information_schema",
       "tables",
       {{"table_catalog", 25},
        {"table_schema", 25},
        {"table_name", 25},
        {"table_type", 25},
        {"self_referencing_column_name", 25},
        {"reference_generation", 25},
        {"user_defined_type_catalog", 25},
        {"user_defined_type_schema", 25},
        {"user_defined_type_name", 25},
        {"is_insertable_into", 25},
        {"is_typed", 25},
        {"commit_action", 25}}},
      {"information_schema",
       "columns",
       {{"table_catalog", 25},
        {"table_schema", 25},
        {"table_name", 25},
        {"column_name", 25},
        {"ordinal_position", 20},
        {"column_default", 25},
        {"is_nullable", 25},
        {"data_type", 25},
        {"character_maximum_length", 20},
        {"numeric_precision", 20},
        {"numeric_scale", 20},
        {"datetime_precision", 20},
        {"udt_catalog", 25},
        {"udt_schema", 25},
        {"udt_name", 25}}},
      {"information_schema",
       "table_constraints",
       {{"constraint_catalog", 25},
        {"constraint_schema", 25},
        {"constraint_name", 25},
        {"table_catalog", 25},
        {"table_schema", 25},
        {"table_name", 25},
        {"constraint_type", 25},
        {"is_deferrable", 25},
        {"initially_deferred", 25},
        {"enforced", 25}}},
      {"information_schema",
       "key_column_usage",
       {{"constraint_catalog", 25},
        {"constraint_schema", 25},
        {"constraint_name", 25},
        {"table_catalog", 25},
        {"table_schema", 25},
        {"table_name", 25},
        {"column_name", 25},
        {"ordinal_position", 20},
        {"position_in_unique_constraint", 20}}},
      {"pg_catalog",
       "pg_namespace",
       {{"oid", 26}, {"nspname", 19}, {"nspowner", 26}, {"nspacl", 25}}},
      {"pg_catalog",
       "pg_class",
       {{"oid", 26},
        {"relname", 19},
        {"relnamespace", 26},
        {"reltype", 26},
        {"relowner", 26},
        {"relam", 26},
        {"relpages", 23},
        {"reltuples", 700},
        {"reltoastrelid", 26},
        {"relhasindex", 16},
        {"relisshared", 16},
        {"relpersistence", 18},
        {"relkind", 18},
        {"relnatts", 21},
        {"relchecks", 21},
        {"relhasrules", 16},
        {"relhastriggers", 16},
        {"relhassubclass", 16},
        {"relrowsecurity", 16},
        {"relispopulated", 16},
        {"relreplident", 18},
        {"relispartition", 16},
        {"reltablespace", 26},
        {"relacl", 25},
        {"reloptions", 25}}},
      {"pg_catalog",
       "pg_attribute",
       {{"attrelid", 26},
        {"attname", 19},
        {"atttypid", 26},
        {"attstattarget", 23},
        {"attlen", 21},
        {"attnum", 21},
        {"attndims", 23},
        {"atttypmod", 23},
        {"attbyval", 16},
        {"attstorage", 18},
        {"attalign", 18},
        {"attnotnull", 16},
        {"atthasdef", 16},
        {"attidentity", 18},
        {"attgenerated", 18},
        {"attisdropped", 16},
        {"attislocal", 16},
        {"attinhcount", 23},
        {"attcollation", 26}}},
      {"pg_catalog",
       "pg_type",
       {{"oid", 26},
        {"typname", 19},
        {"typnamespace", 26},
        {"typowner", 26},
        {"typlen", 21},
        {"typbyval", 16},
        {"typtype", 18},
        {"typcategory", 18},
        {"typispreferred", 16},
        {"typisdefined", 16},
        {"typdelim", 18},
        {"typrelid", 26},
        {"typelem", 26},
        {"typarray", 26},
        {"typnotnull", 16},
        {"typbasetype", 26},
        {"typtypmod", 23},
        {"typndims", 23}}},
      {"pg_catalog",
       "pg_index",
       {{"indexrelid", 26},
        {"indrelid", 26},
        {"indnatts", 21},
        {"indnkeyatts", 21},
        {"indisunique", 16},
        {"indisprimary", 16},
        {"indisexclusion", 16},
        {"indimmediate", 16},
        {"indisclustered", 16},
        {"indisvalid", 16},
        {"indisready", 16},
        {"indislive", 16},
        {"indkey", 25}}},
      {"pg_catalog",
       "pg_indexes",
       {{"schemaname", 19},
        {"tablename", 19},
        {"indexname", 19},
        {"tablespace", 19},
        {"indexdef", 25}}},
      {"pg_catalog",
       "pg_description",
       {{"objoid", 26}, {"classoid", 26}, {"objsubid", 23}, {"description", 25}}},
      {"pg_catalog",
       "pg_constraint",
       {{"oid", 26},
        {"conname", 19},
        {"connamespace", 26},
        {"contype", 18},
        {"condeferrable", 16},
        {"condeferred", 16},
        {"convalidated", 16},
        {"conrelid", 26},
        {"contypid", 26},
        {"conindid", 26},
        {"conkey", 25}}},
      {"pg_catalog",
       "pg_tables",
       {{"schemaname", 19},
        {"tablename", 19},
        {"tableowner", 19},
        {"tablespace", 19},
        {"hasindexes", 16},
        {"hasrules", 16},
        {"hastriggers", 16},
        {"rowsecurity", 16}}},
      {"public",
       "geometry_columns",
       {{"f_table_catalog", 25},
        {"f_table_schema", 25},
        {"f_table_name", 25},
        {"f_geometry_column", 25},
        {"coord_dimension", 20},
        {"srid", 20},
        {"type", 25}}},
      {"public",
       "spatial_ref_sys",
       {{"srid", 20}, {"auth_name", 25}, {"auth_srid", 20}, {"srtext", 25}, {"proj4text", 25}}},
  };
  // The reference stays valid for the rest of the run, because the list is a local static built on
  // the first call. As the function is inline, all test files of one program share that list.
  return relations;
}

// The lookup: names compare ASCII case-insensitively; schema.relation must match both parts; a
// bare name finds the first relation of that name, except that the bare names tables and
// columns do not reach information_schema.
inline std::optional<CatalogRelation> fake_catalog_view(std::string_view name) {
  // Only the first dot splits the name. With `a.b.c` the relation part is `b.c`, which matches
  // nothing, as no relation here has a dot in its name.
  const size_t dot = name.find('.');
  for (const CatalogRelation& relation : fake_catalog_relations()) {
    if (dot == std::string_view::npos) {
      if (!ascii_equals_ignoring_case(relation.name, name)) continue;
      // This ends the search instead of moving on to the next relation. Bare `tables` is therefore
      // no catalog relation, while `information_schema.tables` and a bare `schemata` are both
      // found.
      if (relation.schema == "information_schema" &&
          (relation.name == "tables" || relation.name == "columns"))
        return std::nullopt;
      // The optional holds a copy, so a caller may change its relation without touching the shared
      // list.
      return relation;
    }
    // A trailing dot is in range: substr() at the end of the text gives an empty name, which
    // matches no relation.
    if (ascii_equals_ignoring_case(relation.schema, name.substr(0, dot)) &&
        ascii_equals_ignoring_case(relation.name, name.substr(dot + 1)))
      return relation;
  }
  // An empty result means that the name belongs to no catalog relation; it is not an error.
  return std::nullopt;
}

// The 17 types of pg_type, by ascending OID.
inline std::vector<PgTypeDescriptor> fake_pg_type_rows() {
  // The fourth value is the type's OID, the fifth its length, and the last two link types in
  // pairs: int8 (20) names 1016 as its array type, and _int8 (1016) names 20 as its element. An
  // OID changed in one row must change in its partner too. bytea, geometry and vector have 0 in
  // both places, as they have no partner here. Tests compare the total of 17 in a driver note, so
  // a new type changes that text as well.
  return {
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
}

// A test sets rows or errors by display name, installs the seams, compiles, and may then look at
// reads(). For one read the first match decides: an error set for the relation, then the built-in
// pg_type rows, then the rows that were set, then an empty answer.
class FakeCatalog {
 public:
  // Rows of the relation with display name `relation` (db_tables, pg_catalog.pg_class ...).
  void set_rows(const std::string& relation, std::vector<std::vector<RowValue>> rows,
                std::optional<std::string> notice = std::nullopt) {
    // Assignment replaces the earlier answer as a whole, so a call without a notice also clears an
    // older one. Neither the name nor the width of the rows is checked here: rows stored under a
    // bare `pg_class` would never be found, because reads look for `pg_catalog.pg_class`.
    answers_[relation] = CatalogRows{std::move(rows), std::move(notice)};
  }
  // An error wins over rows whether they were set before or after it, and the class has no call
  // that takes it back. Use a new catalog, or another relation, for a read that should succeed.
  void set_error(const std::string& relation, QlError error) {
    // operator[] would need a default-constructible QlError; insert_or_assign does not, and it
    // still replaces an earlier error.
    errors_.insert_or_assign(relation, std::move(error));
  }
  // The display names of the relations whose rows were read, in order.
  const std::vector<std::string>& reads() const { return *reads_; }

  // The two seams, answering from this catalog (which must outlive them).
  void install(CompileSeams& seams) const {
    // The lookup keeps no state, so a plain function is enough; only the row read needs this
    // object.
    seams.catalog_view = fake_catalog_view;
    // The lambda holds a pointer to this catalog and not a copy of its maps. Rows and errors set
    // after install() are therefore seen by the next read, and a copy of the catalog does not
    // redirect seams that are already installed. The database argument goes unused, so the answers
    // do not depend on what it stores.
    seams.catalog_view_rows = [this](engine::Database&,
                                     const CatalogRelation& relation) -> QlResult<CatalogRows> {
      const std::string name = catalog_view_name(relation);
      // Recorded before the outcome is known, so a read that ends in an error is counted as well.
      reads_->push_back(name);
      // The stored error is copied out and stays in place, so a repeated read fails in the same
      // way.
      if (auto error = errors_.find(name); error != errors_.end())
        return std::unexpected(error->second);
      // Tested before answers_, so rows set for pg_type are ignored, while an error set for it
      // still applies.
      if (name == "pg_catalog.pg_type")
        return CatalogRows{collect_catalog_rows(fake_pg_type_rows()), {}};
      // The answer is returned as a copy, notice included, so whatever the compiler does to the
      // rows leaves the next read unchanged.
      if (auto answer = answers_.find(name); answer != answers_.end()) return answer->second;
      // A relation that was never set is empty and not an error, so a test sets up only the
      // relations whose rows matter to it.
      return CatalogRows{};
    };
  }

 private:
  // Both maps are keyed by the text that catalog_view_name() gives for a relation.
  std::map<std::string, CatalogRows> answers_;
  std::map<std::string, QlError> errors_;
  // Held through a pointer because install() is const and its lambda still has to append. Copies
  // of a catalog share this one list.
  std::shared_ptr<std::vector<std::string>> reads_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace zorvial::lang::testing
