// Collection names and schemas: the name index of family 0x10, which maps a collection's name
// (and schema) to its id, and the records whose presence makes a schema exist.
//
//   10 name                  a collection of the default schema "public"; value: id, u32 BE
//   10 FF schema FF name     a collection of a named schema; value: id, u32 BE
//   10 FF schema             the schema exists; value empty (never read)
// Key builders: collection_name_key and qualified_name_key (catalog/format/catalog_keys.h).
//
// (1) Names and schema names are UTF-8, so they never hold 0xFF, the separator.
// (2) Every unqualified key sorts before every key that begins 10 FF; the collections of a
//     schema s are exactly the keys that begin 10 FF s FF.
// (3) A name record and its collection's descriptor agree on name and schema; the lookup
//     checks it. "public" has no record and always exists.
// Nothing here repairs or rewrites a record it reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

// A decoded name key; the texts are views into the key's own bytes.
struct CollectionNameKey {
  std::optional<std::string_view> schema;  // none: the default schema
  std::string_view name;
};
struct SchemaRecordKey {
  std::string_view schema;
};
using NameKey = std::variant<CollectionNameKey, SchemaRecordKey>;

// Errors (Corrupt): "collection-name key tag" (empty key, first byte not 0x10),
// "collection-name encoding" (a text that is not UTF-8), "empty collection or schema name".
[[nodiscard]] Result<NameKey> decode_collection_name_key(kernel::Bytes key);

// The id of the collection `name` in `schema` ("public", exactly, is the default schema; any
// other text, the empty one included, names a schema), or none when there is no such record.
// A schema or name holding 0xFF is none at once. Errors: Failed when the handle is poisoned;
// the lookup's Kernel / Unsupported; Corrupt "collection-name mapping" (a value that is not 4
// bytes); catalog_entry's errors (a DROPPING collection is refused, not absent); Corrupt
// "collection-name identity" when the descriptor's name or schema differs from the key's.
[[nodiscard]] Result<std::optional<CollectionId>> resolve_collection(Database& db,
                                                                     std::string_view schema,
                                                                     std::string_view name);
// resolve_collection, answering a DROPPING collection's id as well (what resumes its drop and
// what lists it): load_catalog_descriptor's errors in place of catalog_entry's.
[[nodiscard]] Result<std::optional<CollectionId>> resolve_collection_in_any_state(
    Database& db, std::string_view schema, std::string_view name);

struct QualifiedCollectionName {
  std::string schema;  // "public" for the default schema
  std::string name;
  bool operator==(const QualifiedCollectionName&) const = default;
};

// Every collection, schema-qualified ones included, in key order (so the default schema's
// first). Errors: Failed (poisoned handle), Kernel (poisoned store, cursor failures),
// Unsupported, and the key decoder's.
[[nodiscard]] Result<std::vector<QualifiedCollectionName>> collection_names(Database& db);

// The names of the default schema's collections, in byte order. Errors as collection_names,
// and Corrupt "collection-name encoding".
[[nodiscard]] Result<std::vector<std::string>> list_collections(Database& db);

// Admits the schema feature (bit 0x20000; written only when the header lacks it), empties the
// descriptor slot, then puts the schema's record. Errors: admit_feature's, the writer check's
// Failed / ReadOnly, the put's kernel failure. REQUIRES: the caller has checked the name
// (check_schema_name).
[[nodiscard]] Result<void> write_schema_record(Database& db, std::string_view schema);
// Empties the descriptor slot and deletes the schema's record, present or not. Errors: the writer
// check's, the delete's.
[[nodiscard]] Result<void> remove_schema_record(Database& db, std::string_view schema);

}  // namespace zorvial::engine
