// The index catalog of a collection: registering a new index, listing a collection's indexes,
// looking one index up through the handle's descriptor cache, and admitting packed text
// segments into the header.
//
// A registration draws the next IndexId from the header's index allocator (ids start at 1,
// are shared by all collections and never reused), admits the family's feature bits into the
// header's feature word, and writes, in this order, the header, the descriptor's three
// replicas in state Building (cursor 0; a per-index tree has id IndexId + 1 and root page 0),
// the index registry record, the collection index mapping record and the index name record.
// It reads no row: the build fills the index. Every refusal comes before the first write and
// leaves the handle usable; a failure of a write poisons the handle (the transaction can only
// be rolled back).
//
// (1) A collection has at most 64 indexes, Dropping ones included.
// (2) An index name is unique within its collection; another collection may reuse it.
// (3) The descriptor cache holds at most 64 entries: it is emptied whole when full, and by
//     every writer check and descriptor write.
//
// Thread-safety: the handle's, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

class Database;

inline constexpr size_t kMaxCollectionIndexes = 64;
inline constexpr size_t kIndexDescriptorCacheEntries = 64;

// What a registration asks for. The statement layer passes, per family: scalar the column's
// kind and no bits; spatial point kind point and 0x8; exact vector the column's vector kind and
// 0x4; spatial geometry kind geo and 0x100; it asks for a per-index tree for every scalar and
// spatial point index.
struct IndexRequest {
  CollectionId collection;
  std::string name;
  std::string field;
  Kind kind;
  bool unique = false;
  IndexFamily family = IndexFamily::Scalar;
  uint64_t admission_bits = 0;
  bool per_index_tree = false;
  std::optional<IndexExpression> expression;
};

// Registers the index and answers its id. Errors, in their order: InvalidInput "index name and
// field require 1..128 UTF-8 bytes"; Failed, ReadOnly; AlreadyExists for a name the collection
// has (Kernel / Unsupported of the lookup); catalog_entry's errors; for a text index,
// collection_layout's errors and InvalidInput "text index requires a Text field or an undeclared
// member" when the collection declares the field with another kind; collection_indexes' errors;
// InvalidInput "at most 64 indexes per collection", "per-index tree identities exhausted", "index
// identities exhausted", "index count exhausted", "an expression index requires a per-index tree
// (descriptor version 3 or 4)", the descriptor rules of check_index_descriptor; the header read's
// errors; then, with the handle poisoned, the errors of the writes.
[[nodiscard]] Result<IndexId> create_index(Database& db, const IndexRequest& request);

// An index over lower(field) of a text field or field->>'member' of a json field: a scalar
// text index with a per-index tree and the expression feature bits (0x400, and 0x10000 for a
// member). Errors: Failed, ReadOnly; the name check; collection_layout's errors; InvalidInput
// "index field must be declared", "lower(col) is an expression over a TEXT field",
// "col->>'member' is an expression over a JSONB field", "a JSON member name requires 1..128
// UTF-8 bytes"; then create_index's.
[[nodiscard]] Result<IndexId> create_expression_index(Database& db, CollectionId collection,
                                                      std::string_view name, std::string_view field,
                                                      const IndexExpression& expression);

// The collection's descriptors in ascending IndexId order, in every state; empty without
// reading the store when the header has no index fields. Errors: Failed, Kernel(StorePoisoned),
// the cursor's Kernel / Unsupported, the key decoder's Corrupt, Corrupt "collection index
// registry" (a malformed mapping record or a 65th one), read_index_descriptor's errors,
// Corrupt "index collection mismatch".
[[nodiscard]] Result<std::vector<IndexDescriptor>> collection_indexes(Database& db,
                                                                      CollectionId collection);

// catalog_entry of the collection (an unknown or dropping one fails there), then
// collection_indexes.
[[nodiscard]] Result<std::vector<IndexDescriptor>> list_collection_indexes(Database& db,
                                                                           CollectionId collection);

// The descriptor of one index in any state, from the cache when it holds it (no store access),
// else read_index_descriptor's answer, then cached. Errors: read_index_descriptor's; nothing is
// cached on an error.
[[nodiscard]] Result<IndexDescriptor> cached_index_descriptor(Database& db, IndexId index);

// Sets the packed text segment bit 0x40 of the header's feature word when it is clear.
// Errors: Corrupt "missing index header" when the header has no index fields; the header
// read's and write's.
[[nodiscard]] Result<void> admit_packed_text_feature(Database& db);

}  // namespace zorvial::engine
