// The PostgreSQL types of the emulation: the ten base types, the seventeen rows of pg_type, and
// the type a column reports from its kind and declared type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

struct PgColumnType {
  uint32_t oid = 0;
  std::string typname;
};

// The declared type decides first (TIMESTAMP… timestamptz, DATE… date), then the kind.
PgColumnType pg_type_name(const engine::Kind& kind, const std::optional<std::string>& declared);

// The entries of pg_type, in OID order.
std::vector<PgTypeDescriptor> pg_type_rows();

}  // namespace zorvial::lang
