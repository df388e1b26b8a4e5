/*
 * Answers whether a schema exists, settling invalid names and "public" before any read.
 */
#include "core/engine/src/catalog/graph/schema_check.h"

#include "core/engine/src/catalog/format/catalog_keys.h"

namespace zorvial::engine {

Result<bool> schema_exists(const MainTreeLookup& lookup, std::string_view schema) {
  if (schema.empty() || schema.find(static_cast<char>(kNameSeparator)) != std::string_view::npos)
    return false;
  if (schema == "public") return true;
  Key key = qualified_name_key(schema);
  // ZV_TRY unwraps the engine error; `found` is still a kernel result, whose optional value tells
  // presence from absence.
  auto found = ZV_TRY(lookup(kernel::Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return found->has_value();
}

}  // namespace zorvial::engine
