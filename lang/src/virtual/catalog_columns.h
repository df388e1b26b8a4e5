// The names of a catalog relation: its display name and the lookup of its columns by name.
// Catalog relation and column names match ASCII case-insensitively; the first matching column
// wins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

// "{schema}.{name}", or the bare name for the db_* relations (no schema).
std::string catalog_view_name(const CatalogRelation& relation);

// The position of the column `name` (equal length, ASCII case-insensitive); else the Engine
// error "`{relation}` has no column `{name}`; it has {columns joined by ", "}".
[[nodiscard]] QlResult<size_t> resolve_catalog_column(const CatalogRelation& relation,
                                                      std::string_view name);

// The position of the column `name`, or none.
std::optional<size_t> find_catalog_column(const CatalogRelation& relation, std::string_view name);

}  // namespace zorvial::lang
