#include "dist/src/calls/records.h"

#include <string>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/column_rules.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "dist/src/calls/row_document.h"

namespace zorvial::dist {
namespace {

using engine::CollectionId;
using engine::Database;
using engine::JsonObject;
using engine::JsonValue;

constexpr std::string_view kPublicSchema = "public";

void note_key(RecordChanges* changes, CollectionId collection, std::string_view key,
              ChangeKind kind) {
  if (changes == nullptr) return;
  changes->collection = collection;
  changes->keys.push_back(KeyChanged{std::string(key), kind});
}

// The row `key` names in `collection` of schema "public", decoded with its vectors; none when
// the collection or the row is absent.
DbResult<std::optional<engine::ExistingRow>> find_row(Database& db, std::string_view collection,
                                                      std::string_view key) {
  std::optional<CollectionId> id =
      ZV_TRY(engine::resolve_collection(db, kPublicSchema, collection));
  if (!id) return std::optional<engine::ExistingRow>();
  return ZV_TRY(engine::resolve_external_key(db, *id, kernel::bytes_of(key), false, true));
}

// Whether the collection `id` still carries the name `name` in schema "public" in `db`'s
// catalog: then that name resolves to it, names being unique. Any failure of the lookup by id
// answers false, and the caller resolves the name afresh with that lookup's own errors.
bool still_named(Database& db, CollectionId id, std::string_view name) {
  auto descriptor = engine::catalog_entry(db, id);
  return descriptor && !descriptor->schema && descriptor->name == name;
}

// Refuses, as the `_key` member is refused, a document whose TEXT PRIMARY KEY member is not
// the key: that column and the external key are one value. The put fills an absent member.
DbResult<void> check_key_field(const std::vector<engine::ColumnRule>& rules, std::string_view key,
                               const JsonObject& fields) {
  const std::optional<engine::KeyFieldConflict> conflict =
      engine::key_field_conflict(rules, key, fields);
  if (!conflict) return {};
  engine::KeyFieldRefusal refusal = engine::key_field_refusal(*conflict, key);
  return std::unexpected(DbError::refused(std::move(refusal.subject), std::move(refusal.reason)));
}

}  // namespace

DbResult<CollectionId> resolve_public_collection(Database& db, std::string_view name) {
  std::optional<CollectionId> id = ZV_TRY(engine::resolve_collection(db, kPublicSchema, name));
  if (!id) return std::unexpected(DbError::unknown_collection(std::string(name)));
  return *id;
}

DbResult<JsonObject> build_put_document(const JsonValue& document, std::string_view key) {
  if (!document.is_object()) {
    return std::unexpected(
        DbError::refused("a document that is not a JSON object",
                         "a row is a set of named fields; an array or a scalar names none"));
  }
  JsonObject fields = document.as_object();
  if (const JsonValue* member = fields.find("_key")) {
    if (!member->is_string() || member->as_string() != key) {
      return std::unexpected(DbError::refused(
          "a document whose `_key` is " + engine::to_json_text(*member),
          "the address says `" + std::string(key) + "`, and a row has one external key"));
    }
    fields.erase("_key");
  }
  return fields;
}

kernel::Result<std::vector<PutRow>, BadArgument> read_put_many_rows(const JsonValue& rows) {
  if (!rows.is_array()) {
    return std::unexpected(
        BadArgument{"`rows` must be a JSON array of {\"key\": ..., \"doc\": ...}"});
  }
  std::vector<PutRow> read;
  read.reserve(rows.as_array().size());
  size_t index = 0;
  for (const JsonValue& element : rows.as_array()) {
    if (!element.is_object()) {
      return std::unexpected(
          BadArgument{"`rows[" + std::to_string(index) + "]` must be a JSON object"});
    }
    const JsonValue* key = element.find("key");
    if (key == nullptr || !key->is_string()) {
      return std::unexpected(
          BadArgument{"`rows[" + std::to_string(index) + "].key` must be a string"});
    }
    const JsonValue* doc = element.find("doc");
    if (doc == nullptr) {
      return std::unexpected(BadArgument{"`rows[" + std::to_string(index) + "].doc` is missing"});
    }
    read.push_back(PutRow{std::string(key->as_string()), *doc});
    ++index;
  }
  return read;
}

DbResult<engine::EntityId> put_record(Database& db, std::string_view collection,
                                      std::string_view key, JsonObject fields,
                                      RecordChanges* changes) {
  // A run of puts names one collection: the thread's last one is tried first, and taken only
  // when the catalog still names it so (names being unique, the name then resolves to it).
  thread_local std::string last_name;
  thread_local CollectionId last_id{};
  std::optional<engine::CatalogDescriptor> entry;
  CollectionId id = last_id;
  if (!last_name.empty() && last_name == collection) {
    auto descriptor = engine::catalog_entry(db, id);
    if (descriptor && !descriptor->schema && descriptor->name == collection)
      entry = std::move(*descriptor);
  }
  if (!entry) {
    id = ZV_TRY(resolve_public_collection(db, collection));
    entry = ZV_TRY(engine::catalog_entry(db, id));
    last_name.assign(collection);
    last_id = id;
  }
  ZV_TRY(check_key_field(entry->column_rules, key, fields));
  engine::EntityId entity = ZV_TRY(engine::put_entry(db, id, key, JsonValue(std::move(fields))));
  note_key(changes, id, key, ChangeKind::Put);
  return entity;
}

DbResult<uint64_t> put_many_records(Database& db, std::string_view collection,
                                    std::vector<PutRow> rows, RecordChanges* changes) {
  CollectionId id = ZV_TRY(resolve_public_collection(db, collection));
  const std::vector<engine::ColumnRule> rules = ZV_TRY(engine::catalog_entry(db, id)).column_rules;
  // Each row is built and put before the next is looked at, so the first failing row is the
  // one reported, whichever check refuses it.
  for (const PutRow& row : rows) {
    JsonObject fields = ZV_TRY(build_put_document(row.doc, row.key));
    ZV_TRY(check_key_field(rules, row.key, fields));
    ZV_TRY(engine::put_entry(db, id, row.key, JsonValue(std::move(fields))));
  }
  for (const PutRow& row : rows) note_key(changes, id, row.key, ChangeKind::Put);
  return static_cast<uint64_t>(rows.size());
}

DbResult<std::optional<JsonValue>> get_record(Database& db, std::string_view collection,
                                              std::string_view key) {
  std::optional<engine::ExistingRow> row = ZV_TRY(find_row(db, collection, key));
  if (!row) return std::optional<JsonValue>();
  return std::optional<JsonValue>(document_with_key(std::move(row->document), key));
}

DbResult<std::optional<std::string>> get_record_text(Database& db, CollectionNameCache& names,
                                                     std::string_view collection,
                                                     std::string_view key) {
  uint64_t generation = names.generation();
  std::optional<CollectionId> id = names.find(collection);
  if (id && !still_named(db, *id, collection)) id.reset();
  if (!id) {
    id = ZV_TRY(engine::resolve_collection(db, kPublicSchema, collection));
    if (!id) return std::optional<std::string>();
    names.remember(collection, *id, generation);
  }
  // One writer per thread keeps its scratch buffers from call to call.
  thread_local engine::RecordTextWriter writer;
  std::string text;
  text.reserve(256);  // a typical row, so that the answer rarely regrows
  bool found = ZV_TRY(engine::append_external_key_text(db, *id, kernel::bytes_of(key), writer,
                                                       kRowKeyMember, text));
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

DbResult<bool> record_exists(Database& db, std::string_view collection, std::string_view key) {
  std::optional<engine::ExistingRow> row = ZV_TRY(find_row(db, collection, key));
  return row.has_value();
}

DbResult<bool> delete_record(Database& db, std::string_view collection, std::string_view key,
                             RecordChanges* changes) {
  std::optional<CollectionId> id =
      ZV_TRY(engine::resolve_collection(db, kPublicSchema, collection));
  if (!id) return false;
  bool removed = ZV_TRY(engine::delete_row(db, *id, kernel::bytes_of(key)));
  if (removed) note_key(changes, *id, key, ChangeKind::Delete);
  return removed;
}

}  // namespace zorvial::dist
