/*
 * Turns a candidate's sequence into a stored row with its layout. fetch_candidate takes a carried
 * record or charges one read and asks read_candidate_row, then decode_row loads the layout.
 * Ascending candidates share one forward cursor, whose position, wanted key and held-back entry
 * live in RowCursor. row_projection_map separately caches how projected names fall on a layout's
 * fields.
 */
#include "engine/query/row_fetch.h"

#include <algorithm>
#include <utility>

#include "engine/collections/layout.h"
#include "engine/store/dense_v3/dense_record.h"
#include "engine/store/dense_v3/layout_descriptor.h"
#include "engine/store/dense_v3/row_keys.h"

namespace zorvial::engine {

Result<void> RowCursor::ensure_open(uint64_t sequence) {
  if (!cursor_) {
    // An entry held back from an earlier cursor would be taken for the new cursor's first one.
    ahead_.reset();
    cursor_ = ZV_TRY(tx_cursor_seek(*db_, kernel::Bytes(key_.data(), key_.size())));
  }
  last_sequence_ = sequence;
  return {};
}

void RowCursor::close() {
  cursor_.reset();
  ahead_.reset();
}

Result<std::optional<std::vector<uint8_t>>> read_candidate_row(RowCursor& rows, uint64_t sequence,
                                                               CollectionId collection) {
  // The comparison is strict because a row's bytes are moved out when it is handed over, so asking
  // for the same sequence again needs a fresh seek.
  const bool ascending =
      rows.is_open() && rows.collection_ == collection && sequence > rows.last_sequence_;
  if (!ascending) rows.close();
  rows.key_ = entity_key(EntityId{collection, sequence});
  rows.collection_ = collection;
  for (;;) {
    ZV_TRY(rows.ensure_open(sequence));
    if (!rows.ahead_) {
      auto entry = rows.cursor_->next();
      if (!entry) {
        rows.close();
        return std::unexpected(std::move(entry).error());
      }
      rows.ahead_ = std::move(*entry);
    }
    if (!rows.ahead_) return std::nullopt;
    auto order = rows.ahead_->key <=> rows.key_;
    // The entry beyond the wanted key stays in ahead_ for a later call. If 5 is wanted and the
    // next row is 9, the answer is none, and a following request for 9 takes the held entry
    // without moving the cursor.
    if (order > 0) return std::nullopt;
    if (order == 0) {
      std::vector<uint8_t> record = std::move(rows.ahead_->value);
      rows.ahead_.reset();
      return record;
    }
    // Rows lie between the cursor and the one wanted: jump. A cursor opened at the wanted key
    // never stands before it, so this happens at most once.
    rows.close();
  }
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
  // The carried record is taken out before decoding, so it is gone even when decode_row fails.
  std::optional<std::vector<uint8_t>> record = std::exchange(prefetched, std::nullopt);
  if (!record) {
    // Charging comes before the read, so a refused budget stops the fetch without touching the
    // tree.
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    record = ZV_TRY(read_candidate_row(rows, sequence, collection));
    if (!record)
      return std::unexpected(Error::corrupt("query candidate points to a missing entity"));
  }
  row_slot = ZV_TRY(decode_row(db, std::move(*record)));
  return {};
}

Result<void> row_projection_map(ProjectionMap& cache, const Layout& layout,
                                std::span<const std::string> names) {
  // Only the layout id is compared, so one cache must be used with one list of names.
  if (cache.layout_id == layout.layout_id) return {};
  ZV_TRY(corrupt_on_error(validate_layout_fields(layout.fields)));
  std::vector<std::optional<uint64_t>> entries(layout.fields.size());
  bool undeclared = layout.fields.empty();
  for (uint64_t position = 0; position < names.size(); ++position) {
    auto field = std::ranges::find(layout.fields, names[position], &LayoutField::name);
    if (field == layout.fields.end()) {
      undeclared = true;
      continue;
    }
    // A repeated name overwrites the earlier position: names a, b, a over fields b, a give the
    // entries 1, 2.
    entries[static_cast<size_t>(field - layout.fields.begin())] = position;
  }
  // The cache is written after the last step that can return an error, so a failed build leaves
  // the old map whole.
  cache.layout_id = layout.layout_id;
  cache.entries = std::move(entries);
  cache.undeclared = undeclared;
  return {};
}

}  // namespace zorvial::engine
