// The index names a DDL statement generates and the names the database already holds, which a
// generated name must not take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// "{flat table}_{part}_{family}": the name of an index the system names itself, the table
// flattened (schema_name, or the bare name in "public").
std::string generated_index_name(std::string_view table, std::string_view part,
                                 std::string_view family_word);

// The name of every index of every collection, in catalog order: the collections as the name
// keyspace lists them, each one's indexes in catalog order. A collection that no longer
// resolves is passed over; engine errors come back through sql_error_from_engine.
[[nodiscard]] QlResult<std::vector<std::string>> all_index_names(engine::Database& db);

// Whether `names` holds `name`, byte for byte.
bool holds_index_name(const std::vector<std::string>& names, std::string_view name);

}  // namespace zorvial::lang
