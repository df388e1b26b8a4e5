/*
 * Holds the fixed type tables of the PostgreSQL emulation and the lookups over them. A column's
 * kind and declared type are mapped to an OID, and the OID to its entry in the base table, so the
 * names reported for columns and the rows of pg_type come from one source. The information_schema
 * spellings are looked up by typname instead, so a type added to the base table also needs a look
 * at those functions.
 */
#include "lang/src/virtual/pg_types.h"

#include <algorithm>
#include <utility>

#include "lang/src/syntax/sql/ascii_case.h"

namespace zorvial::lang {

namespace {

// Namespace OID of the built-in types and of the array types.
constexpr uint64_t kPgCatalogNamespace = 11;
// Namespace OID of geometry and vector; pg_udt_schema must name "public" for the same types.
constexpr uint64_t kPgPublicNamespace = 2200;

// Fields are typname, category, OID, length and namespace. The OIDs of geometry and vector are the
// emulation's own, while the others are PostgreSQL's.
constexpr PgTypeInfo kPgBaseTypes[] = {
    {"bool", 'B', 16, 1, kPgCatalogNamespace},
    {"bytea", 'U', 17, -1, kPgCatalogNamespace},
    {"int8", 'N', 20, 8, kPgCatalogNamespace},
    {"text", 'S', 25, -1, kPgCatalogNamespace},
    {"float8", 'N', 701, 8, kPgCatalogNamespace},
    {"date", 'D', 1082, 4, kPgCatalogNamespace},
    {"timestamptz", 'D', 1184, 8, kPgCatalogNamespace},
    {"jsonb", 'U', 3802, -1, kPgCatalogNamespace},
    {"geometry", 'U', 18000, -1, kPgPublicNamespace},
    {"vector", 'U', 18001, -1, kPgPublicNamespace},
};

// The array types of the base types that have one: (array OID, element OID).
constexpr std::pair<int32_t, int32_t> kPgArrayTypes[] = {
    {1000, 16}, {1009, 25}, {1016, 20}, {1022, 701}, {1182, 1082}, {1185, 1184}, {3807, 3802},
};

// The OID must be in kPgBaseTypes, since the lookup result is dereferenced unchecked. The callers
// pass literals that are listed there.
PgColumnType pg_base_column_type(uint32_t oid) {
  return PgColumnType{oid, std::string(pg_type_info(oid)->typname)};
}

// Only the text is upper-cased, so the prefix must be given in upper case. What follows the prefix
// is ignored: "timestamp(3)" matches "TIMESTAMP".
bool pg_declared_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t at = 0; at < prefix.size(); ++at) {
    if (ascii_upper_char(text[at]) != prefix[at]) return false;
  }
  return true;
}

}  // namespace

std::span<const PgTypeInfo> pg_base_types() { return kPgBaseTypes; }

// A linear scan suffices for ten entries. The result is a copy, and its typname views a string
// literal, so it may be kept.
std::optional<PgTypeInfo> pg_type_info(uint32_t oid) {
  for (const PgTypeInfo& type : kPgBaseTypes)
    if (type.oid == oid) return type;
  return std::nullopt;
}

PgColumnType pg_type_name(const engine::Kind& kind, const std::optional<std::string>& declared) {
  // Tested before the kind, because no kind maps to a date or time type: an Int column declared
  // "timestamp" must report timestamptz, not int8.
  if (declared && !declared->empty()) {
    if (pg_declared_prefix(*declared, "TIMESTAMP")) return pg_base_column_type(1184);
    if (pg_declared_prefix(*declared, "DATE")) return pg_base_column_type(1082);
  }
  switch (kind.code) {
    case engine::Kind::Text:
      return pg_base_column_type(25);
    case engine::Kind::Int:
      return pg_base_column_type(20);
    case engine::Kind::Real:
      return pg_base_column_type(701);
    case engine::Kind::Bool:
      return pg_base_column_type(16);
    case engine::Kind::Json:
      return pg_base_column_type(3802);
    // Points have no type of their own here; only geometry_columns_rows tells them apart from
    // other geometries.
    case engine::Kind::Geo:
    case engine::Kind::Point:
      return pg_base_column_type(18000);
    case engine::Kind::Vector:
      return pg_base_column_type(18001);
  }
  // A kind code not handled above is reported as text.
  return pg_base_column_type(25);
}

std::vector<PgTypeDescriptor> pg_type_rows() {
  std::vector<PgTypeDescriptor> rows;
  for (const PgTypeInfo& type : kPgBaseTypes) {
    PgTypeDescriptor row{std::string(type.typname),
                         std::string(1, type.typcategory),
                         type.namespace_oid,
                         static_cast<int32_t>(type.oid),
                         type.typlen,
                         0,
                         0};
    // Links a base type to its array type: text (25) gets 1009. A type without an entry, such as
    // bytea or vector, keeps 0.
    for (const auto& [array, element] : kPgArrayTypes)
      if (element == row.oid) row.array = array;
    rows.push_back(std::move(row));
  }
  // The reverse link: 1009 becomes "_text" with category "A", variable length and element 25. The
  // element must be a base type, as its lookup is dereferenced unchecked.
  for (const auto& [array, element] : kPgArrayTypes)
    rows.push_back(PgTypeDescriptor{"_" + std::string(pg_type_info(element)->typname), "A",
                                    kPgCatalogNamespace, array, -1, element, 0});
  // Needed because the array OIDs fall among the base ones: 1000 belongs between float8 (701) and
  // date (1082).
  std::sort(rows.begin(), rows.end(),
            [](const PgTypeDescriptor& a, const PgTypeDescriptor& b) { return a.oid < b.oid; });
  return rows;
}

// Expects a typname as stored in the base table, in lower case. The view returned refers to static
// text and never dangles.
std::string_view sql_data_type_name(std::string_view typname) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"text", "text"},
      {"int8", "bigint"},
      {"bool", "boolean"},
      {"date", "date"},
      {"jsonb", "jsonb"},
      {"bytea", "bytea"},
      {"float8", "double precision"},
      {"vector", "USER-DEFINED"},
      {"geometry", "USER-DEFINED"},
      {"timestamptz", "timestamp with time zone"},
  };
  for (const auto& [name, sql] : kNames)
    if (name == typname) return sql;
  return "text";
}

// Decides by name, not by the namespace in the base table, so the two must be kept in step.
std::string_view pg_udt_schema(std::string_view typname) {
  return typname == "vector" || typname == "geometry" ? "public" : "pg_catalog";
}

}  // namespace zorvial::lang
