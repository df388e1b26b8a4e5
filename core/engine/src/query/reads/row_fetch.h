// This folder: the query engine's reads of rows and index entries: the candidate row fetch with the
// row cursor's point lookups and forward sweep (this file), index point reads and backward walks
// (index_reads.h), index resolution (index_resolution.h) and the sequence span of a collection
// (sequence_span.h).
//
// The row side of a query's candidates: the row reader (RowCursor) with its point lookups and
// forward cursor, the stored row of a candidate paired with its layout, and the fetch of a
// candidate's row under the page's meter.
//
// RowCursor: it reads the rows of one collection by sequence. In sequential mode a read that
// moves forward by 1 to 256 sequences from the anchor (the sequence of the last read that went
// through the cursor) steps one forward main-tree cursor, opened at the first such read; every
// other read is a point lookup from the root. A read 257 or more sequences ahead, or a cursor
// step that loads 3 or more leaves, closes the cursor and leaves sequential mode until reset().
// A read at or behind the anchor is a point lookup that keeps the cursor. A read told that the
// read after it lies beyond a cursor step (read_before) opens no cursor: it is a point lookup
// when none is open, since opening one costs more than the lookup. A read of another
// collection than the open cursor's closes it and starts the cursor anew at that read. An open
// cursor pins its current leaf between reads and walks the tree as it was: close or drop the
// RowCursor before the handle writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

// A candidate's stored row: the record bytes (owned) and the layout its header names.
struct StoredRow {
  std::vector<uint8_t> record;
  LayoutRef layout;
};

// One row as a read found it: borrowed from the cursor's current entry (valid until the
// RowCursor moves or closes) or owned (the buffer of a point lookup).
class FoundRow {
 public:
  kernel::Bytes bytes() const {
    return owned_ ? kernel::Bytes(owned_->data(), owned_->size()) : borrowed_;
  }
  // The bytes as an owned buffer of exactly their length (a point lookup's handed over).
  std::vector<uint8_t> take() &&;

 private:
  friend class RowCursor;
  explicit FoundRow(kernel::Bytes borrowed) : borrowed_(borrowed) {}
  explicit FoundRow(std::vector<uint8_t> owned) : owned_(std::move(owned)) {}
  kernel::Bytes borrowed_;
  std::optional<std::vector<uint8_t>> owned_;
};

class RowCursor {
 public:
  // `sequential`: whether reads may go through the forward cursor.
  explicit RowCursor(Database& db, bool sequential = true) : db_(&db), sequential_(sequential) {}

  // The row (collection, sequence), or none when no row is stored under its key; see the file
  // comment for the read path. Steps no meter. Errors: Failed (poisoned handle) and Kernel
  // StorePoisoned before a point lookup or a cursor opening (not for a read through an open
  // cursor), and the lookup's or the cursor's kernel error (Unsupported for
  // UnsupportedFormat); after a cursor error the cursor is closed, the mode kept.
  [[nodiscard]] Result<std::optional<FoundRow>> read(uint64_t sequence, CollectionId collection);
  // read(), given the sequence of the read that follows it in the sweep (`next`, none for the
  // last): with no cursor open and `next` none, not ahead, or more than 256 sequences ahead,
  // a point lookup that leaves the anchor, the mode and the closed cursor as they are.
  // Answers and errors as read().
  [[nodiscard]] Result<std::optional<FoundRow>> read_before(uint64_t sequence,
                                                            CollectionId collection,
                                                            std::optional<uint64_t> next);

  // Opens the forward cursor at the current key when none is open (the checks and errors of a
  // point lookup, then the seek's), then anchors at `sequence`.
  [[nodiscard]] Result<void> ensure_cursor(uint64_t sequence);
  // The start of a fresh forward sweep: sequential mode on, cursor closed, anchor 0.
  void reset();

  bool sequential() const { return sequential_; }
  bool cursor_open() const { return cursor_.has_value(); }
  uint64_t anchor() const { return anchor_; }
  Database& database() const { return *db_; }

 private:
  void set_key(uint64_t sequence, CollectionId collection);
  Result<std::optional<FoundRow>> point_lookup();
  Result<std::optional<FoundRow>> sequential_read(uint64_t sequence);
  void leave_sequential();

  std::vector<uint8_t> key_;  // the row key of the latest read
  std::optional<TxCursor> cursor_;
  Database* db_;
  uint64_t anchor_ = 0;
  CollectionId collection_;  // of the open cursor
  bool sequential_;
};

// The record bytes of row (collection, sequence), copied out of the cursor or handed over from
// the point lookup, or none when there is no such row. Errors: RowCursor::read's.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> read_candidate_row(
    RowCursor& rows, uint64_t sequence, CollectionId collection);

// Whether a row is stored under (collection, sequence), with the reads of read_candidate_row
// and nothing copied. Errors: RowCursor::read's.
[[nodiscard]] Result<bool> candidate_row_exists(RowCursor& rows, uint64_t sequence,
                                                CollectionId collection);

// The record paired with the layout its header names (record_layout_id, then load_layout).
// Errors: Corrupt "out of range integral type conversion attempted" or the record reader's for
// the header; load_layout's; all as the QueryError of their kind.
[[nodiscard]] QResult<StoredRow> decode_row(Database& db, std::vector<uint8_t> record);

// Fills a candidate's row slot, unless it is filled already: from the record a driver carried
// (`prefetched`, emptied; no budget step and no primary read), else from a read charged as
// one PrimaryReads. Errors: the meter's (Cancelled, BudgetExceeded PrimaryReads with the
// counter unchanged), Corrupt "query candidate points to a missing entity", read_candidate_row's
// and decode_row's. The slot stays empty on an error.
[[nodiscard]] QResult<void> fetch_candidate(Database& db, RowCursor& rows, uint64_t sequence,
                                            CollectionId collection,
                                            std::optional<StoredRow>& row_slot,
                                            std::optional<std::vector<uint8_t>>& prefetched,
                                            BudgetMeter& meter);

}  // namespace zorvial::engine
