/*
 * Reads rows by sequence, choosing for each read between a point lookup and one forward cursor,
 * then pairs a candidate's record with its layout. Each read first builds its key in key_, which
 * both read paths use. The open cursor, the anchor and the mode flag carry over between reads and
 * decide the next choice. A borrowed row lives only as long as the cursor's position, so
 * fetch_candidate takes an owned copy before decoding.
 */
#include "core/engine/src/query/reads/row_fetch.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// Forward reads further ahead than this many sequences go back to point lookups.
constexpr uint64_t kSequentialGap = 256;
// A cursor step that loads this many leaves or more goes back to point lookups.
constexpr uint32_t kSequentialLeaves = 3;

}  // namespace

// Moves an owned buffer out and copies a borrowed view, hence callable only on a row being given
// up.
std::vector<uint8_t> FoundRow::take() && {
  if (owned_) return std::move(*owned_);
  return std::vector<uint8_t>(borrowed_.begin(), borrowed_.end());
}

Result<void> RowCursor::ensure_cursor(uint64_t sequence) {
  if (!cursor_) {
    cursor_ = ZV_TRY(tx_cursor_seek(*db_, kernel::Bytes(key_.data(), key_.size())));
  }
  anchor_ = sequence;
  return {};
}

void RowCursor::reset() {
  cursor_.reset();
  sequential_ = true;
  anchor_ = 0;
}

// Unlike reset(), this turns the mode off, so later reads stay point lookups until a reset().
void RowCursor::leave_sequential() {
  cursor_.reset();
  sequential_ = false;
}

void RowCursor::set_key(uint64_t sequence, CollectionId collection) {
  key_.clear();
  key_.push_back(kRowKeyTag);
  push_ord_u64(key_, collection.value);
  push_ord_u64(key_, sequence);
}

Result<std::optional<FoundRow>> RowCursor::read_before(uint64_t sequence, CollectionId collection,
                                                       std::optional<uint64_t> next) {
  // The order test comes before the subtraction, which would wrap for a smaller `next`. From
  // sequence 10, a next read at 266 (gap 256) may open the cursor, while 267 means a point lookup.
  const bool alone = !cursor_ && (!next || *next <= sequence || *next - sequence > kSequentialGap);
  if (!sequential_ || !alone) return read(sequence, collection);
  set_key(sequence, collection);
  return point_lookup();
}

Result<std::optional<FoundRow>> RowCursor::read(uint64_t sequence, CollectionId collection) {
  set_key(sequence, collection);
  if (!sequential_) return point_lookup();
  // Closing here also retires the anchor: the two tests below need an open cursor, so a sequence
  // of the old collection is never compared with the new one.
  if (cursor_ && collection != collection_) cursor_.reset();
  // The cursor only moves forward. With anchor 100, a read of 90 is looked up and the anchor
  // stays, so 101 can still step the cursor. This test also keeps the next subtraction from
  // wrapping.
  if (cursor_ && sequence <= anchor_) return point_lookup();
  if (cursor_ && sequence - anchor_ > kSequentialGap) {
    leave_sequential();
    return point_lookup();
  }
  collection_ = collection;
  return sequential_read(sequence);
}

Result<std::optional<FoundRow>> RowCursor::point_lookup() {
  auto found = ZV_TRY(tx_get(*db_, kernel::Bytes(key_.data(), key_.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::optional<FoundRow>();
  return FoundRow(std::move(**found));
}

Result<std::optional<FoundRow>> RowCursor::sequential_read(uint64_t sequence) {
  ZV_TRY(ensure_cursor(sequence));
  ZV_ASSERT(cursor_.has_value(), "the cursor was just opened");
  // Counted after the cursor is open, so leaves loaded by opening it do not count towards the
  // limit.
  const uint32_t leaves_before = cursor_->leaves_visited();
  const kernel::Bytes key(key_.data(), key_.size());
  auto settle = [&]() -> Result<std::optional<kernel::EntryView>> {
    ZV_TRY(cursor_->advance(key));
    return cursor_->current();
  };
  auto entry = settle();
  if (!entry) {
    cursor_.reset();
    return std::unexpected(std::move(entry).error());
  }
  std::optional<FoundRow> found;
  // With no row under this key the cursor can stand on a different entry, so only an exact key
  // match counts as found.
  if (*entry && std::ranges::equal((*entry)->key, key)) found = FoundRow((*entry)->value);
  if (cursor_->leaves_visited() - leaves_before >= kSequentialLeaves) {
    // The entry's views lapse with the cursor: hand the row out as an owned copy.
    if (found) found = FoundRow(std::move(*found).take());
    leave_sequential();
  }
  return found;
}

Result<std::optional<std::vector<uint8_t>>> read_candidate_row(RowCursor& rows, uint64_t sequence,
                                                               CollectionId collection) {
  auto found = ZV_TRY(rows.read(sequence, collection));
  if (!found) return std::nullopt;
  return std::move(*found).take();
}

Result<bool> candidate_row_exists(RowCursor& rows, uint64_t sequence, CollectionId collection) {
  auto found = ZV_TRY(rows.read(sequence, collection));
  return found.has_value();
}

QResult<StoredRow> decode_row(Database& db, std::vector<uint8_t> record) {
  uint32_t layout_id = ZV_TRY(record_layout_id(kernel::Bytes(record.data(), record.size())));
  LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  return StoredRow{std::move(record), std::move(layout)};
}

QResult<void> fetch_candidate(Database& db, RowCursor& rows, uint64_t sequence,
                              CollectionId collection, std::optional<StoredRow>& row_slot,
                              std::optional<std::vector<uint8_t>>& prefetched, BudgetMeter& meter) {
  if (row_slot) return {};
  // The carried record is used up even if decoding then fails; another attempt would read the row
  // and be charged for it.
  std::optional<std::vector<uint8_t>> record = std::exchange(prefetched, std::nullopt);
  if (!record) {
    // Charged before the read, so an exhausted budget stops the fetch without touching the tree.
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    record = ZV_TRY(read_candidate_row(rows, sequence, collection));
    if (!record)
      return std::unexpected(Error::corrupt("query candidate points to a missing entity"));
  }
  row_slot = ZV_TRY(decode_row(db, std::move(*record)));
  return {};
}

}  // namespace zorvial::engine
