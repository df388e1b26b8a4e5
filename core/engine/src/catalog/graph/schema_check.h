// The schema existence test of collection creation and SQL compilation. "public" always
// exists and has no record; any other schema exists while its record (10 FF name, empty
// value) is present. Reads only.
#pragma once

#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/format/replica_read.h"

namespace zorvial::engine {

// Whether `schema` exists: false for the empty name and for a name holding the separator byte
// 0xFF (its key would name a collection of another schema), true for "public" (byte for
// byte), neither reading the store; otherwise whether the record is present. Errors: the
// lookup's own; a kernel error of the read through Error::from_kernel (a kernel Corrupt
// included: a damaged page is not an absent schema).
[[nodiscard]] Result<bool> schema_exists(const MainTreeLookup& lookup, std::string_view schema);

}  // namespace zorvial::engine
