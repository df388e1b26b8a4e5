// Names the write and DDL compilers derive from a table's internal qualified name (a bare name
// for schema "public", else the schema, one NUL byte and the name; base/qualified_name.h).
#pragma once

#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// The relation part of the name, without its schema.
std::string bare_relation_name(std::string_view qualified);

// The Engine error "no table named `{}`", the name as written (schema.name or bare).
QlError no_table_named(std::string_view qualified);

// "{table}_{column}_key", the table flattened (schema_name, or the bare name): the default name
// of the index behind a UNIQUE constraint.
std::string unique_key_index_name(std::string_view table, std::string_view column);

}  // namespace zorvial::lang
