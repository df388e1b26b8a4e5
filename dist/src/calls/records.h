// This folder: the call bodies over the engine, one file per group of calls: records (this file),
// graph (graph.h), collections (collections.h), describe (describe.h), scan cursors and counts
// (scan.h), and the row document answer they share (row_document.h).
//
// Record call bodies: put, put many, get, exists and delete of single rows addressed by a
// collection name and an external key, over the engine Database the caller holds.
//
// Addressing: the collection argument is one name in schema "public", taken whole (a dot is
// part of the name). The key is the row's external key; the write path bounds it to 1..1024
// bytes, the reads take any key and simply find no row for one that cannot exist.
//
// Calling order of a write (the exported call's frame around these bodies):
//   1. the checks that need no lock: build_put_document (put), read_put_many_rows (put many);
//   2. take the writer;
//   3. the body on the writer's database;
//   4. commit on success; roll back on ANY error of the body. A body error may follow writes
//      already made in the open write (a later row of a batch refused, say), so
//      only the rollback restores the last durable state.
// Reads (get_record, record_exists) run on the read view the caller locked; they write nothing.
//
// Change reports: a write body given a RecordChanges appends the keys it put or deleted, in
// write order, so the caller can record them in the writer's change set. A null pointer
// collects nothing (nobody listens to the change feed). Keys are reported only for work that
// succeeded: a delete that removed nothing reports no key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/kernel/src/base/result.h"
#include "dist/ffi/db_error.h"
#include "dist/src/plans/handle_plans.h"
#include "dist/src/service/change_feed.h"

namespace zorvial::dist {

struct KeyChanged {
  std::string key;
  ChangeKind kind = ChangeKind::Put;
  bool operator==(const KeyChanged&) const = default;
};

// The keys one record write changed in one collection.
struct RecordChanges {
  engine::CollectionId collection;
  std::vector<KeyChanged> keys;
};

// A malformed argument found before any lock: reported with its message as it stands and the
// invalid-argument code (5).
struct BadArgument {
  std::string message;
  bool operator==(const BadArgument&) const = default;
};

// One element of a put-many batch as read from its array: the key and the document as given.
struct PutRow {
  std::string key;
  engine::JsonValue doc;
};

// The collection `name` of schema "public". Errors: resolve_collection's engine errors (a
// DROPPING collection among them); UnknownCollection holding `name` when there is none.
[[nodiscard]] DbResult<engine::CollectionId> resolve_public_collection(engine::Database& db,
                                                                       std::string_view name);

// The field map stored for `document` under `key`: the document's members without `_key`.
// Refuses (Refused, code 1) a document that is not an object, and a `_key` member that is not
// the JSON string `key` ("a document whose `_key` is {compact JSON of the member}"). Works on
// a copy. Reserved member names are left for the row writer to refuse.
[[nodiscard]] DbResult<engine::JsonObject> build_put_document(const engine::JsonValue& document,
                                                              std::string_view key);

// The elements of a put-many `rows` argument, checked and copied in order: the array itself,
// then each element an object with a string "key" and a "doc" (other members ignored). The
// first bad element ends the read with its message (index from 0). Needs no lock.
[[nodiscard]] kernel::Result<std::vector<PutRow>, BadArgument> read_put_many_rows(
    const engine::JsonValue& rows);

// Puts one row: `fields` (from build_put_document) replaces the row `key` names or makes a new
// one. Answers the row's EntityId. Errors: UnknownCollection; the engine's put refusals (key
// length, reserved member, edge table, constraints) and damage.
// REQUIRES: `db` is the writer's database with its write open.
[[nodiscard]] DbResult<engine::EntityId> put_record(engine::Database& db,
                                                    std::string_view collection,
                                                    std::string_view key, engine::JsonObject fields,
                                                    RecordChanges* changes);

// Puts every row of the batch in order as one write; answers the number of rows. Each row's
// document is built (build_put_document) and put before the next row, so the error is the
// first failing row's, and it comes after the earlier rows were written: the caller rolls back
// (see the calling order above). Keys are reported once every row is written. A key named
// twice keeps its later document. REQUIRES: as put_record.
[[nodiscard]] DbResult<uint64_t> put_many_records(engine::Database& db, std::string_view collection,
                                                  std::vector<PutRow> rows, RecordChanges* changes);

// The row document (document_with_key: `_key` set to `key`) with vectors read back as arrays
// of numbers; none when the collection or the row is absent. Errors: the collection lookup's
// and the row lookup's engine errors (a damaged record among them).
[[nodiscard]] DbResult<std::optional<engine::JsonValue>> get_record(engine::Database& db,
                                                                    std::string_view collection,
                                                                    std::string_view key);

// The JSON text of get_record's answer, written straight from the stored record (the same
// bytes json_text.h writes for get_record's document); none when the collection or the row is
// absent. The collection's name is looked up in `names` first and a cached collection is
// checked against `db`'s catalog before it is used; a name resolved afresh is remembered.
// Errors: as get_record.
[[nodiscard]] DbResult<std::optional<std::string>> get_record_text(engine::Database& db,
                                                                   CollectionNameCache& names,
                                                                   std::string_view collection,
                                                                   std::string_view key);

// Whether the row is there, decoding its whole record (a record that fails to decode is an
// error, not a yes); false for an absent collection or row. Errors: as get_record.
[[nodiscard]] DbResult<bool> record_exists(engine::Database& db, std::string_view collection,
                                           std::string_view key);

// Removes the row with its index entries, its external-key mapping and its incident edges;
// answers whether a row was removed (false for an absent collection or key, nothing written).
// Errors: the collection lookup's and the engine delete's. REQUIRES: as put_record.
[[nodiscard]] DbResult<bool> delete_record(engine::Database& db, std::string_view collection,
                                           std::string_view key, RecordChanges* changes);

}  // namespace zorvial::dist
