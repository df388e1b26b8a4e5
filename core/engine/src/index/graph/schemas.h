// CREATE SCHEMA and DROP SCHEMA. A schema other than "public" exists while its record
// (10 FF name, empty value) is present; "public" always exists, has no record and can be
// neither created nor dropped. The existence test is schema_exists
// (catalog/graph/schema_check.h); the records are written by catalog/collections/names.h.
//
// (1) Every refusal comes before the first write and changes nothing.
// (2) A failed write poisons the handle; the writer then refuses with Failed until rollback.
// (3) The schema feature bit (0x20000) is set by the first CREATE SCHEMA and never cleared.
#pragma once

#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

// Creates the schema `name`. Errors: Failed (poisoned), ReadOnly; check_schema_name's
// InvalidInput "a schema name must contain 1..63 UTF-8 bytes" and "unacceptable schema name
// `{}`: `public`, `information_schema` and the `pg_` prefix are reserved" (the name as given);
// AlreadyExists; the existence read's; the writes' (which poison).
[[nodiscard]] Result<void> create_schema(Database& db, std::string_view name);

// Drops the empty schema `name`. Errors: Failed (poisoned), ReadOnly; InvalidInput "schema
// `public` cannot be dropped" (byte for byte), "schema `{}` does not exist", "schema `{}`
// still holds `{}`: drop its collections first (DROP SCHEMA ... CASCADE is not built)" (the
// first collection in key order, bytes that are not UTF-8 shown as U+FFFD); the reads'; the
// delete's (which poisons).
[[nodiscard]] Result<void> drop_schema(Database& db, std::string_view name);

}  // namespace zorvial::engine
