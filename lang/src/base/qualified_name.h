// These files: the name services the parser and the compiler share: qualified table names (this
// file) and the client settings drivers send (client_settings.h).
//
// A table name travels in one internal form: a bare name, which means schema "public", or the
// schema, one NUL byte and the name. The parsers refuse a NUL byte in any part of a name, so
// the first NUL byte always separates the schema from the name.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zorvial::lang {

// The internal form of `schema`.`name`: `name` itself when `schema` is "public" in any ASCII
// letter case, otherwise the schema, one NUL byte and the name.
std::string qualify_name(std::string schema, std::string name);

// The schema and the name of an internal qualified name, split at its first NUL byte; a bare
// name gives schema "public" and the whole name. The parts borrow `qualified`.
std::pair<std::string_view, std::string_view> split_qualified_name(std::string_view qualified);

// The name as messages show it: a bare name as it is, a qualified one as schema.name, never
// with its NUL byte.
std::string display_qualified_name(std::string_view qualified);

// The name as one flat identifier, where it becomes part of another name (a default index
// name): schema_name for a qualified name, a bare name as it is.
std::string flatten_qualified_name(std::string_view qualified);

}  // namespace zorvial::lang
