// This folder: the writes that reach every index family, above the index folders.
//   row_put.h (this file), row_delete.h: row puts and deletes; index_maintenance.h: their index
//     maintenance, the dispatch over the families that writes the entries each names (the scalar
//     ones from index/scalar/scalar_postings.h); stored_record.h: a row's stored record;
//   row_patch.h: the rewrite of a row's fields to constants from its stored record;
//   index builds over existing rows: index_build.h with what both roads share;
//     index_build_sort_road.h, the sort road with its bulk load and retries over the spill sort of
//     index entries (spill_sort.h) in the private spill directories (spill_dir.h);
//     index_build_row_road.h, the row road in build batches (build_batch.h);
//   drop_collection_steps.h: the second half of a collection drop (after
//     index/graph/drop_collection_begin.h), in bounded resumable steps.
//
// Row puts: the entry points through which a whole JSON document becomes a row (put, insert,
// patch by external key), the document check they all start with, and the row writer they end
// in.
//
// Terms: a row is named by its external key (1..1024 UTF-8 bytes, none of them NUL) and
// identified by its EntityId (collection, sequence). A put stores the document as the row's new
// version; the row keeps its EntityId, its external-key mapping and its `_created_unix` across
// versions.
//
// Managed members, written by put_row and refused in a caller's document: "__z7_key" (the
// external key, in every row) and, in a collection that keeps timestamps, `_created_unix` and
// `_updated_unix` (whole seconds). `_id`, `_key` and `_collection` are refused everywhere.
//
// Invariants of put_row:
// (1) Refusals before the sequence is taken (layout, clock, column rules, encoding, record
//     limit) write nothing and leave the writer usable.
// (2) From the sequence on, a failure poisons the writer: only a rollback makes it writable.
// (3) Only a new row takes a sequence, writes a mapping and counts one more live row.
// (4) `_updated_unix` never moves backwards, whatever the clock does.
// (5) A sidecar whose field and bytes are unchanged is not rewritten.
//
// All of it runs in the single writer's open transaction on the caller's thread; nothing is
// durable before the commit (flush_allocators).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/dense_record.h"

namespace zorvial::engine {

inline constexpr size_t kMaxExternalKeyBytes = 1024;

// Refuses a document before anything is read, first failure first: InvalidInput "external key
// must contain 1..1024 UTF-8 bytes" (the key's byte length, tested before the document),
// "document/patch must be an object", "caller supplied managed/reserved field" (exact names).
[[nodiscard]] Result<void> validate_put_document(bool timestamps, size_t key_length,
                                                 const JsonValue& document);

// Stores `document` under `key`, inserting a row or replacing the one the key names; answers
// the row's EntityId. Errors in order: Failed (poisoned) or ReadOnly, then (with the
// pending-writes flag set) catalog_entry's, InvalidInput "`{name}` is an edge table: it holds
// edges, written with `INSERT INTO {name}`, never a row", the key message for a key that is not
// UTF-8 or holds U+0000, validate_put_document's, resolve_external_key's, put_row's.
[[nodiscard]] Result<EntityId> put_entry(Database& db, CollectionId collection,
                                         std::string_view key, const JsonValue& document);

// put_entry for a key that must be new: an existing key writes nothing and fails with
// Constraint 23505 "duplicate key value violates the primary key of `{name}`: Key
// (_key)=({key}) already exists".
[[nodiscard]] Result<EntityId> insert_row(Database& db, CollectionId collection,
                                          std::string_view key, const JsonValue& document);

// Shallow merge of `patch`'s members into the stored document of an existing row (a nested
// object replaces the member whole; null is stored as null). Errors: put_entry's with the patch
// checked as the document, NotFound "entity" for an unknown key.
[[nodiscard]] Result<EntityId> patch_row(Database& db, CollectionId collection,
                                         std::string_view key, const JsonValue& patch);

// Writes one version of one row: timestamps, column rules, "__z7_key", the encoding, the
// record limit, a sequence for a new row, index maintenance, the sidecars (stale ones deleted,
// unchanged ones kept), the row record and, for a new row, the mapping and the live row count.
// `existing` is the row the key names (collected with its sidecars), or null for a new key.
// REQUIRES: the caller passed the writer check, validated `document` (an object) and resolved
// the key. Errors: load_layout's; InvalidInput "clock predates Unix epoch"; Corrupt "managed
// creation time" / "managed update time" (a stored timestamp that is not a signed 64-bit
// integer); apply_column_rules'; InvalidInput with the encoder's text; InvalidInput "encoded
// entity exceeds a configured record limit"; then, poisoning the writer: InvalidInput "entity
// sequence exhausted", the sequence read's, write_row_and_indexes', the writes' (Failed,
// ReadOnly, Kernel, Unsupported) and InvalidInput "live row count delta overflow".
[[nodiscard]] Result<EntityId> put_row(Database& db, const CatalogDescriptor& descriptor,
                                       std::string_view key, JsonValue document,
                                       const ExistingRow* existing);

// InvalidInput "encoded entity exceeds a configured record limit" when the record or one of
// its sidecars, with what the store adds around it, passes the database's record limit.
[[nodiscard]] Result<void> check_record_limit(const Database& db, const EncodedRecord& record);

// The next entity sequence of `collection` from the handle's cached sequence, loading it (and
// writing out another collection's cached value first) when the cache does not hold the
// collection; the transaction's sequence map entry records it. Errors: InvalidInput "entity
// sequence exhausted", Failed, write_entity_sequence's, read_entity_sequence's. The caller
// poisons the writer on failure.
[[nodiscard]] Result<uint64_t> take_entity_sequence(Database& db, CollectionId collection);

}  // namespace zorvial::engine
