// External keys: the mapping from a row's caller-chosen key to its entity, and the lookup that
// every keyed operation starts with.
//
// Mapping record: key 0x20, ord(collection), the external key's bytes (no terminator; a key
// that is a prefix of another has its own record); value ord(sequence), exactly one canonical
// integer, never 0. It is written with the row's first version, never rewritten while the row
// lives, and removed with the row or its collection. The row record carries the same key in
// its member "__z7_key"; mapping and row must agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/row_reader.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// A mapped row as the lookup found it.
struct ExistingRow {
  std::string external_key;
  JsonValue document;  // without "__z7_key"
  EntityId entity;
  std::vector<RawSidecar> sidecars;  // only when asked for, in field order
};

// 0x20, ord(collection), then the key's bytes.
Key external_key_mapping_key(CollectionId collection, kernel::Bytes key);

// The row named by `key`, or nothing. Two point reads (mapping, row) and one decode; writes
// nothing. Errors in order: catalog_entry's (unknown or DROPPING collection); Failed when the
// handle is poisoned; Kernel(StorePoisoned) and the lookup's kernel errors; decode_ord_u64's
// Corrupt; Corrupt "external-key mapping" (sequence 0 or trailing bytes); Failed again; Corrupt
// "external key points to missing entity"; decode_record_json's errors; Corrupt "external-key
// identity mismatch" when the row's stored key differs.
[[nodiscard]] Result<std::optional<ExistingRow>> resolve_external_key(Database& db,
                                                                      CollectionId collection,
                                                                      kernel::Bytes key,
                                                                      bool collect_sidecars,
                                                                      bool with_vectors);

// The row named by `key` as resolve_external_key (with vectors) finds it, its document appended
// to `out` as JSON text by `writer` with `key_member` holding the external key; answers false
// for an unmapped key. Errors: resolve_external_key's, in its order; `out` is untouched after
// any error and for an unmapped key.
[[nodiscard]] Result<bool> append_external_key_text(Database& db, CollectionId collection,
                                                    kernel::Bytes key, RecordTextWriter& writer,
                                                    std::string_view key_member, std::string& out);

// resolve_external_key without sidecars and with vector values in the document.
[[nodiscard]] Result<std::optional<DecodedRow>> external_key_entity(Database& db,
                                                                    CollectionId collection,
                                                                    kernel::Bytes key);

}  // namespace zorvial::engine
