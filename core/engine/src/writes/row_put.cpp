/*
 * Turns a JSON document into the stored version of one row, together with its sidecars, index
 * entries, key mapping and row count. put_entry, insert_row and patch_row share one route:
 * admit_put checks writer and document, resolve_external_key looks up the current row, and put_row
 * does the rest. put_row builds and checks the new version in memory before write_row changes the
 * transaction. The row found for the key travels along as a pointer, and null there is what makes
 * a row new. Sequences come from one cached counter on the handle, which serves one collection at
 * a time.
 */
#include "core/engine/src/writes/row_put.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/column_rules.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// What the store adds around a row record and a sidecar value, counted against the record
// limit.
constexpr uint64_t kRecordOverhead = 32;
constexpr uint64_t kSidecarOverhead = 40;

// The checks every entry point runs before it resolves the key: the writer, the
// pending-writes flag, the descriptor, the edge-table refusal and the document.
Result<CatalogDescriptor> admit_put(Database& db, CollectionId collection, std::string_view key,
                                    const JsonValue& document) {
  ZV_TRY(require_writer(db));
  // The flag goes up before the first check that can refuse the document, so a put refused below
  // still leaves it set.
  db.set_pending_writes(true);
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, collection));
  if (descriptor.binding) {
    return std::unexpected(Error::invalid_input(kernel::str_cat(
        "`", descriptor.name, "` is an edge table: it holds edges, written with `INSERT INTO ",
        descriptor.name, "`, never a row")));
  }
  // A key that is not UTF-8 would be stored and make its row unreadable, and one holding
  // U+0000 could never be named by a C string or a SQL text again: both are refused with the
  // key's own message.
  if (!key.empty() && key.size() <= kMaxExternalKeyBytes &&
      (check_utf8(key) || key.find('\0') != std::string_view::npos))
    return std::unexpected(Error::invalid_input("external key must contain 1..1024 UTF-8 bytes"));
  // An empty or over-long key skips the UTF-8 test above and is refused here. For patch_row the
  // document is the patch alone, so managed members cannot be changed through a patch either.
  ZV_TRY(validate_put_document(descriptor.timestamps, key.size(), document));
  return descriptor;
}

// A stored managed timestamp: a signed 64-bit integer, else Corrupt with `reason`.
Result<int64_t> stored_time(const JsonValue& stored, std::string_view field, const char* reason) {
  // A missing member and one that is not a signed 64-bit integer both end as an empty optional,
  // and so in the same Corrupt error.
  const JsonValue* value = stored.find(field);
  std::optional<int64_t> seconds = value ? value->to_i64() : std::nullopt;
  if (!seconds) return std::unexpected(Error::corrupt(reason));
  return *seconds;
}

Result<void> set_timestamps(const Database& db, JsonValue& document, const ExistingRow* existing) {
  int64_t now = db.clock()->now_unix_seconds();
  if (now < 0) return std::unexpected(Error::invalid_input("clock predates Unix epoch"));
  int64_t created = now;
  int64_t updated = now;
  if (existing) {
    created = ZV_TRY(stored_time(existing->document, kCreatedField, "managed creation time"));
    int64_t previous =
        ZV_TRY(stored_time(existing->document, kUpdatedField, "managed update time"));
    // With stored times 100 (created) and 250 (updated), a clock at 200 leaves `updated` at 250
    // and a clock at 300 moves it to 300. Including `created` keeps the update time from falling
    // before the creation time.
    updated = std::max({now, created, previous});
  }
  JsonObject& members = document.as_object();
  // A document merged by patch_row already carries the old times, so they must be overwritten
  // here; in a put or insert the members are new.
  members.insert_or_assign(kCreatedField, JsonValue(created));
  members.insert_or_assign(kUpdatedField, JsonValue(updated));
  return {};
}

}  // namespace

Result<void> check_record_limit(const Database& db, const EncodedRecord& record) {
  const auto& header = db.header();
  // A database without a header or a policy block has no record limit, and everything passes.
  if (!header || !header->policy_block) return {};
  uint64_t limit = header->policy_block->record_limit;
  // The limit itself is still allowed: at 1000, a record of 968 bytes passes and one of 969 is
  // refused. Each sidecar is measured on its own, never added to the record, so there the largest
  // is 960 bytes.
  bool over = record.bytes.size() + kRecordOverhead > limit;
  for (const VectorSidecarEntry& sidecar : record.sidecars)
    over = over || sidecar.bytes.size() + kSidecarOverhead > limit;
  if (over)
    return std::unexpected(
        Error::invalid_input("encoded entity exceeds a configured record limit"));
  return {};
}

namespace {

// The answer points into `existing` and lives only as long as it does; null means the stored row
// has no sidecar for that field.
const RawSidecar* stored_sidecar(const ExistingRow& existing, uint64_t ordinal) {
  for (const RawSidecar& sidecar : existing.sidecars)
    if (sidecar.ordinal == ordinal) return &sidecar;
  return nullptr;
}

// Steps from the sequence on: every failure here leaves the transaction changed, so the caller
// poisons the writer.
Result<EntityId> write_row(Database& db, CollectionId collection, std::string_view key,
                           const JsonValue& document, const Layout& layout,
                           const EncodedRecord& record, const NewRowTexts& texts,
                           const ExistingRow* existing) {
  // The id must be settled first, because the index, sidecar, row and mapping writes below all use
  // it.
  EntityId entity = existing ? existing->entity
                             : EntityId{collection, ZV_TRY(take_entity_sequence(db, collection))};
  ZV_TRY(write_row_and_indexes(db, entity, existing ? &existing->document : nullptr, &document,
                               &layout, record.sidecars, &texts));
  // If fields 1 and 3 have stored sidecars and the new record has 3 and 4, this loop deletes 1;
  // the next one writes 4, and 3 only if its bytes changed. Both rely on `existing->sidecars`
  // being complete: one left out would stay behind as a stale entry.
  if (existing) {
    for (const RawSidecar& stale : existing->sidecars) {
      bool kept =
          std::any_of(record.sidecars.begin(), record.sidecars.end(),
                      [&](const VectorSidecarEntry& s) { return s.ordinal == stale.ordinal; });
      if (kept) continue;
      PageWalStore* store = ZV_TRY(require_writer(db));
      std::vector<uint8_t> sidecar_key = vector_sidecar_key(entity, stale.ordinal);
      ZV_TRY(writer_delete(*store, Bytes(sidecar_key)));
    }
  }
  for (const VectorSidecarEntry& sidecar : record.sidecars) {
    if (existing) {
      const RawSidecar* stored = stored_sidecar(*existing, sidecar.ordinal);
      if (stored && stored->bytes == sidecar.bytes) continue;
    }
    PageWalStore* store = ZV_TRY(require_writer(db));
    std::vector<uint8_t> sidecar_key = vector_sidecar_key(entity, sidecar.ordinal);
    ZV_TRY(writer_put(*store, Bytes(sidecar_key), Bytes(sidecar.bytes)));
  }
  {
    // Unlike a sidecar, the row record is written without comparing it to the stored bytes.
    PageWalStore* store = ZV_TRY(require_writer(db));
    std::vector<uint8_t> row_key = entity_key(entity);
    ZV_TRY(writer_put(*store, Bytes(row_key), Bytes(record.bytes)));
  }
  // An existing row was mapped and counted when it was first written; doing this again would count
  // it twice.
  if (!existing) {
    PageWalStore* store = ZV_TRY(require_writer(db));
    Key mapping_key = external_key_mapping_key(collection, kernel::bytes_of(key));
    Key mapping_value;
    push_ord_u64(mapping_value, entity.sequence);
    ZV_TRY(writer_put(*store, Bytes(mapping_key), Bytes(mapping_value)));
    ZV_TRY(increment_live_row_count(db, collection));
  }
  return entity;
}

}  // namespace

Result<void> validate_put_document(bool timestamps, size_t key_length, const JsonValue& document) {
  if (key_length < 1 || key_length > kMaxExternalKeyBytes)
    return std::unexpected(Error::invalid_input("external key must contain 1..1024 UTF-8 bytes"));
  if (!document.is_object())
    return std::unexpected(Error::invalid_input("document/patch must be an object"));
  // Every reserved name gives the same refusal, so looking each up (members are sorted) answers
  // as the walk in member order would.
  static constexpr std::array<std::string_view, 4> kAlwaysReserved = {"_id", "_key", "_collection",
                                                                      kExternalKeyField};
  static constexpr std::array<std::string_view, 2> kTimestampFields = {kCreatedField,
                                                                       kUpdatedField};
  // Only top-level members are looked up, so a reserved name inside a nested object is accepted.
  const JsonObject& members = document.as_object();
  bool reserved = std::any_of(kAlwaysReserved.begin(), kAlwaysReserved.end(),
                              [&](std::string_view name) { return members.contains(name); });
  // Without managed timestamps the two time names are ordinary fields that a caller may set.
  if (timestamps) {
    reserved =
        reserved || std::any_of(kTimestampFields.begin(), kTimestampFields.end(),
                                [&](std::string_view name) { return members.contains(name); });
  }
  if (reserved)
    return std::unexpected(Error::invalid_input("caller supplied managed/reserved field"));
  return {};
}

Result<EntityId> put_entry(Database& db, CollectionId collection, std::string_view key,
                           const JsonValue& document) {
  CatalogDescriptor descriptor = ZV_TRY(admit_put(db, collection, key, document));
  std::optional<ExistingRow> existing =
      ZV_TRY(resolve_external_key(db, collection, kernel::bytes_of(key), true, false));
  return put_row(db, descriptor, key, document, existing ? &*existing : nullptr);
}

Result<EntityId> insert_row(Database& db, CollectionId collection, std::string_view key,
                            const JsonValue& document) {
  CatalogDescriptor descriptor = ZV_TRY(admit_put(db, collection, key, document));
  std::optional<ExistingRow> existing =
      ZV_TRY(resolve_external_key(db, collection, kernel::bytes_of(key), true, false));
  // Refusing here, before put_row, means a duplicate key uses up no sequence and leaves the writer
  // usable.
  if (existing) {
    return std::unexpected(Error::constraint(
        "23505", kernel::str_cat("duplicate key value violates the primary key of `",
                                 descriptor.name, "`: Key (_key)=(", key, ") already exists")));
  }
  return put_row(db, descriptor, key, document, nullptr);
}

Result<EntityId> patch_row(Database& db, CollectionId collection, std::string_view key,
                           const JsonValue& patch) {
  CatalogDescriptor descriptor = ZV_TRY(admit_put(db, collection, key, patch));
  std::optional<ExistingRow> existing =
      ZV_TRY(resolve_external_key(db, collection, kernel::bytes_of(key), true, true));
  if (!existing) return std::unexpected(Error::not_found("entity"));
  // The merge works on a copy because `existing` must keep the old document: set_timestamps and
  // index maintenance still read it.
  JsonValue merged = existing->document;
  JsonObject& members = merged.as_object();
  // Stored {a:1, b:{x:1}} patched with {b:{y:2}} becomes {a:1, b:{y:2}}: x is lost and a stays.
  for (const JsonMember& member : patch.as_object())
    members.insert_or_assign(member.name, member.value);
  return put_row(db, descriptor, key, std::move(merged), &*existing);
}

Result<EntityId> put_row(Database& db, const CatalogDescriptor& descriptor, std::string_view key,
                         JsonValue document, const ExistingRow* existing) {
  LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  if (descriptor.timestamps) ZV_TRY(set_timestamps(db, document, existing));
  if (!descriptor.column_rules.empty())
    ZV_TRY(apply_column_rules(db, descriptor.column_rules, key, document));
  // Set after the column rules, so whatever they did to the document, this member holds the row's
  // key.
  document.as_object().insert_or_assign(kExternalKeyField, JsonValue(key));
  auto encoded = encode_record(*layout, document);
  if (!encoded) return std::unexpected(encoded.error().invalid_input());
  ZV_TRY(check_record_limit(db, *encoded));
  // The last step that may fail without poisoning the writer, so the texts are analyzed before
  // write_row starts.
  NewRowTexts texts = ZV_TRY(analyze_new_row_texts(db, descriptor.collection, document));
  auto written =
      write_row(db, descriptor.collection, key, document, *layout, *encoded, texts, existing);
  // write_row and take_entity_sequence do not poison the writer themselves; this line does it for
  // every failure in them.
  if (!written) db.set_poisoned();
  return written;
}

Result<uint64_t> take_entity_sequence(Database& db, CollectionId collection) {
  auto& cached = db.cached_sequence();
  if (!cached || cached->collection != collection) {
    if (db.poisoned()) return std::unexpected(Error::failed());
    // The other collection's sequence reaches its record before this one is read.
    ZV_TRY(write_cached_sequence(db));
    // Emptied before the read, so a failed read cannot leave the other collection's counter in the
    // cache.
    cached.reset();
    uint64_t next = ZV_TRY(read_entity_sequence(db, collection));
    cached = CachedSequence{collection, next, next};
  }
  uint64_t sequence = cached->next;
  // The largest 64-bit value is never handed out, which keeps `sequence + 1` below from wrapping
  // to 0.
  if (sequence == std::numeric_limits<uint64_t>::max())
    return std::unexpected(Error::invalid_input("entity sequence exhausted"));
  cached->next = sequence + 1;
  auto [entry, created] = db.sequence_map().try_emplace(collection);
  // `first` is set only when the entry is created, while `next` can only grow: after taking 7 and
  // then 8, the entry holds first 7 and next 9.
  if (created) entry->second.first = sequence;
  entry->second.next = std::max(entry->second.next, sequence + 1);
  return sequence;
}

}  // namespace zorvial::engine
