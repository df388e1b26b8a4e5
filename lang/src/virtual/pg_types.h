// The PostgreSQL types of the emulation: the ten base types, the seventeen rows of pg_type, and
// the type a column reports from its kind and declared type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

struct PgColumnType {
  uint32_t oid = 0;
  std::string typname;
  bool operator==(const PgColumnType&) const = default;
};

// One base type: the names, lengths and namespaces columns report.
struct PgTypeInfo {
  std::string_view typname;
  char typcategory;
  uint32_t oid;
  int32_t typlen;  // -1 for a variable length
  uint64_t namespace_oid;
};

// bool, bytea, int8, text, float8, date, timestamptz, jsonb, geometry, vector.
std::span<const PgTypeInfo> pg_base_types();

// The base type of `oid`, or none.
std::optional<PgTypeInfo> pg_type_info(uint32_t oid);

// The declared type decides first (TIMESTAMP… timestamptz, DATE… date), then the kind.
PgColumnType pg_type_name(const engine::Kind& kind, const std::optional<std::string>& declared);

// The entries of pg_type, in OID order.
std::vector<PgTypeDescriptor> pg_type_rows();

// information_schema.columns.data_type of a typname: "bigint" for int8, "double precision" for
// float8, "timestamp with time zone" for timestamptz, "USER-DEFINED" for vector and geometry,
// the typname itself for text, bool (as "boolean"), date, jsonb and bytea; "text" otherwise.
std::string_view sql_data_type_name(std::string_view typname);

// information_schema.columns.udt_schema of a typname: "public" for vector and geometry (the
// extension types), "pg_catalog" for the rest.
std::string_view pg_udt_schema(std::string_view typname);

}  // namespace zorvial::lang
