// Entity sequences and live row counts of collections.
//
// Entity sequence: a replicated record (envelope "Z7SEQ01", keys 02 copy ord(collection)) whose
// payload is the collection's next sequence to hand out, 8 bytes big-endian, never 0. The row
// writer keeps it in the handle's cached sequence (Database::cached_sequence), which lasts
// across commits; it reaches the store through write_cached_sequence, at a collection switch or
// at commit, and only when the writer has handed out sequences the record does not cover.
// The record is written ahead of the cache (entity_sequence_bound): its three copies are
// 2081-byte records on three pages, which a commit of one new row would otherwise rewrite
// every time. The sequences between the cache and the record are never handed out once the
// cache is gone (reopen, rollback); readers without the cache see the record as the span.
//
// Live row count record, key 08 ord(collection), exactly 16 bytes:
//   0  8  live rows, u64 big-endian
//   8  8  revision, u64 big-endian: 1 at creation, +1 per rewrite, staying at the u64 maximum
// A collection is counted when the handle's header has the index fields with feature bit
// 0x2000, its count record exists, and its drop is not in flight.
//
// Delta map (Database::row_count_deltas): per counted collection touched by the transaction,
// the record as read and the transaction's net change. Invariants:
// (1) an entry exists only for a counted collection and is created with delta 0;
// (2) the record is read at most once per transaction and collection (the first touch);
// (3) the delta stays within the i64 range; a change that would leave it is refused and the
//     delta keeps its old value.
// The commit flush (catalog/collections/flush.h) writes every entry whose delta is not 0 and
// empties the map. No cached count is kept: counts come from the record plus the delta.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Writes the three copies of the collection's entity sequence record (per copy the writer
// check, then the put). REQUIRES: next_sequence > 0. Errors: Failed, ReadOnly, and the put's
// (Unsupported for a kernel UnsupportedFormat, Kernel otherwise); the first failure ends it.
[[nodiscard]] Result<void> write_entity_sequence(Database& db, CollectionId collection,
                                                 uint64_t next_sequence);

// The share of the handed-out sequences a written record reserves ahead: a collection of n
// rows rewrites its sequence record about once per n / 64 new rows; below 64 at every change.
inline constexpr uint64_t kSequenceReserveShare = 64;

// The value the record of the next sequence `next` is written with: next + next / 64, at most
// the u64 maximum.
uint64_t entity_sequence_bound(uint64_t next);

// Writes the record of the cached sequence, as entity_sequence_bound of the cached value, when
// the cache has passed the record's, then notes the record as holding that bound; nothing
// without a cached sequence. Errors as write_entity_sequence; after one the handle must be
// rolled back, which empties the cache.
[[nodiscard]] Result<void> write_cached_sequence(Database& db);

// The next sequence of one entity sequence copy. Errors: the envelope's (Corrupt), Corrupt
// "entity sequence payload" for a payload that is not 8 bytes or holds 0.
[[nodiscard]] Result<uint64_t> decode_entity_sequence(kernel::Bytes record);

// The agreed next sequence of the collection's three copies (the agreement read; a copy that
// does not decode is damaged). Errors: Failed when the handle is poisoned, the agreement
// read's (Kernel, Unsupported, Corrupt "conflicting metadata copies", Corrupt "all metadata
// copies missing or damaged").
[[nodiscard]] Result<uint64_t> read_entity_sequence(const MainTreeLookup& lookup,
                                                    CollectionId collection);
[[nodiscard]] Result<uint64_t> read_entity_sequence(Database& db, CollectionId collection);

struct LiveRowCount {
  uint64_t live_rows = 0;
  uint64_t revision = 0;
  bool operator==(const LiveRowCount&) const = default;
};

// The 16-byte record value, and back. Decoding: Corrupt "live row count record length" for
// any other length.
std::array<uint8_t, 16> encode_live_row_count(const LiveRowCount& count);
[[nodiscard]] Result<LiveRowCount> decode_live_row_count(kernel::Bytes value);

// The stored count plus the delta. Errors: Corrupt "live row count left its domain" below 0 or
// above the u64 maximum.
[[nodiscard]] Result<uint64_t> live_rows_after(const RowCountDelta& entry);

// Whether the collection is counted; a counted collection has a delta map entry afterwards.
// Errors: Failed when the handle is poisoned and the record must be read, Kernel (StorePoisoned
// among them) or Unsupported from the lookup, the record's decoding.
[[nodiscard]] Result<bool> touch_row_count_delta(Database& db, CollectionId collection);

// A new row (+1) and a deleted row (-1) of a counted collection; nothing for an uncounted one.
// Errors: the touch's, InvalidInput "live row count delta overflow".
[[nodiscard]] Result<void> increment_live_row_count(Database& db, CollectionId collection);
[[nodiscard]] Result<void> decrement_live_row_count(Database& db, uint64_t sequence,
                                                    CollectionId collection);

// The collection's live rows including the transaction's changes, or none when it is not
// counted. Unlike the touch it does not exclude the dropping collection and adds no delta map
// entry. Errors: Corrupt "live row count left its domain", the touch's read errors.
[[nodiscard]] Result<std::optional<uint64_t>> live_row_count(Database& db, CollectionId collection);

}  // namespace zorvial::engine
