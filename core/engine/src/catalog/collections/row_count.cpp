/*
 * Keeps each collection's next entity sequence and its live row count. Sequences are written as a
 * bound ahead of the cached value, in replicated copies, and read back through
 * decode_entity_sequence. Counts are read from the store into the handle's delta map on first
 * touch, changed there in steps of one, and reported as record plus delta. Nothing here writes a
 * count record, so count changes stay in the map.
 */
#include "core/engine/src/catalog/collections/row_count.h"

#include <limits>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<void> write_entity_sequence(Database& db, CollectionId collection, uint64_t next_sequence) {
  // decode_entity_sequence rejects 0 as corrupt, so a record written with it could not be read
  // back.
  ZV_ASSERT(next_sequence != 0, "an entity sequence is never 0");
  uint8_t payload[8];
  kernel::store_be(payload, next_sequence);
  auto record =
      ZV_TRY(encode_metadata_record(kEntitySequenceMagic, Bytes(payload, sizeof payload)));
  return write_replicated(
      db,
      [collection](uint8_t copy) {
        return collection_replica_key(kEntitySequenceTag, collection, copy);
      },
      Bytes(record.data(), record.size()));
}

uint64_t entity_sequence_bound(uint64_t next) {
  // Integer division: next 6400 reserves 100 and gives 6500, while next 63 reserves 0 and gives
  // 63.
  uint64_t ahead = next / kSequenceReserveShare;
  // The test subtracts from the maximum instead of adding first, because the unsigned sum would
  // wrap to a small bound.
  return next > std::numeric_limits<uint64_t>::max() - ahead ? std::numeric_limits<uint64_t>::max()
                                                             : next + ahead;
}

Result<void> write_cached_sequence(Database& db) {
  std::optional<CachedSequence>& cached = db.cached_sequence();
  if (!cached || !cached->unwritten()) return {};
  uint64_t bound = entity_sequence_bound(cached->next);
  ZV_TRY(write_entity_sequence(db, cached->collection, bound));
  // Noted only after the write succeeded, so a failed write is not taken to cover sequences
  // already handed out.
  cached->stored = bound;
  return {};
}

Result<uint64_t> decode_entity_sequence(Bytes record) {
  Bytes payload = ZV_TRY(decode_metadata_record(record, kEntitySequenceMagic));
  // The length is tested before load_be reads eight bytes from the payload.
  if (payload.size() != 8) return std::unexpected(Error::corrupt("entity sequence payload"));
  uint64_t next = kernel::load_be<uint64_t>(payload.data());
  if (next == 0) return std::unexpected(Error::corrupt("entity sequence payload"));
  return next;
}

Result<uint64_t> read_entity_sequence(const MainTreeLookup& lookup, CollectionId collection) {
  return read_replicated<uint64_t>(
      lookup,
      [collection](uint8_t copy) {
        return collection_replica_key(kEntitySequenceTag, collection, copy);
      },
      decode_entity_sequence);
}

Result<uint64_t> read_entity_sequence(Database& db, CollectionId collection) {
  return read_entity_sequence(handle_lookup(db), collection);
}

std::array<uint8_t, 16> encode_live_row_count(const LiveRowCount& count) {
  std::array<uint8_t, 16> value;
  kernel::store_be(value.data(), count.live_rows);
  kernel::store_be(value.data() + 8, count.revision);
  return value;
}

Result<LiveRowCount> decode_live_row_count(Bytes value) {
  if (value.size() != 16) return std::unexpected(Error::corrupt("live row count record length"));
  return LiveRowCount{kernel::load_be<uint64_t>(value.data()),
                      kernel::load_be<uint64_t>(value.data() + 8)};
}

Result<uint64_t> live_rows_after(const RowCountDelta& entry) {
  uint64_t rows = entry.live_rows;
  // The magnitude is formed in unsigned arithmetic: for delta -3 the cast gives 2^64 - 3, and 0
  // minus that is 3. This also works for the lowest int64_t, whose signed negation would overflow.
  uint64_t change =
      entry.delta < 0 ? 0 - static_cast<uint64_t>(entry.delta) : static_cast<uint64_t>(entry.delta);
  // The builtins report a wrap as true: 5 rows with delta -7 subtract 7 from 5, which ends in the
  // Corrupt error and not in a huge count.
  bool left = entry.delta < 0 ? __builtin_sub_overflow(rows, change, &rows)
                              : __builtin_add_overflow(rows, change, &rows);
  if (left) return std::unexpected(Error::corrupt("live row count left its domain"));
  return rows;
}

namespace {

bool counts_rows(const Database& db) { return (db.feature_word() & feature::kLiveRowCounts) != 0; }

// The stored record of a collection, or none. The handle's poisoned flag is tested first.
Result<std::optional<LiveRowCount>> read_count_record(Database& db, CollectionId collection) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  Key key = collection_key_prefix(kLiveRowCountTag, collection);
  auto found = db.store().main_get(Bytes(key.data(), key.size()));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  // The outer result carries a failed lookup; an empty inner value is a missing record, which
  // means the collection is not counted and is no error.
  if (!*found) return std::optional<LiveRowCount>();
  return ZV_TRY(decode_live_row_count(Bytes((*found)->data(), (*found)->size())));
}

// Adds `step` (+1 or -1) to a counted collection's delta.
Result<void> change_live_row_count(Database& db, CollectionId collection, int64_t step) {
  // For an uncounted collection the step is dropped and the call succeeds. When the touch answers
  // true the map holds an entry, which the lookup below relies on.
  if (!ZV_TRY(touch_row_count_delta(db, collection))) return {};
  auto entry = db.row_count_deltas().find(collection);
  ZV_ASSERT(entry != db.row_count_deltas().end(), "just touched");
  int64_t delta = 0;
  // The sum goes into a local first, so an overflow leaves the entry's delta as it was.
  if (__builtin_add_overflow(entry->second.delta, step, &delta))
    return std::unexpected(Error::invalid_input("live row count delta overflow"));
  entry->second.delta = delta;
  return {};
}

}  // namespace

Result<bool> touch_row_count_delta(Database& db, CollectionId collection) {
  // An existing entry answers before the feature, dropping and poisoned tests and without a store
  // read, so a collection stays counted for as long as its entry is in the map.
  if (db.row_count_deltas().contains(collection)) return true;
  if (!counts_rows(db) || db.dropping() == collection) return false;
  auto record = ZV_TRY(read_count_record(db, collection));
  if (!record) return false;
  db.row_count_deltas().emplace(collection, RowCountDelta{record->live_rows, record->revision, 0});
  return true;
}

Result<void> increment_live_row_count(Database& db, CollectionId collection) {
  return change_live_row_count(db, collection, 1);
}

Result<void> decrement_live_row_count(Database& db, uint64_t /*sequence*/,
                                      CollectionId collection) {
  // The sequence would lower a cached count bounded by sequence; this handle keeps none.
  return change_live_row_count(db, collection, -1);
}

Result<std::optional<uint64_t>> live_row_count(Database& db, CollectionId collection) {
  // The map is asked first because the stored record lacks this transaction's steps: a record of
  // 10 with delta -2 must give 8.
  if (auto entry = db.row_count_deltas().find(collection); entry != db.row_count_deltas().end())
    return ZV_TRY(live_rows_after(entry->second));
  if (!counts_rows(db)) return std::optional<uint64_t>();
  auto record = ZV_TRY(read_count_record(db, collection));
  if (!record) return std::optional<uint64_t>();
  return record->live_rows;
}

}  // namespace zorvial::engine
