// The row side of a query's candidates: the row reader's forward cursor, the stored row of a
// candidate paired with its layout, the fetch of a candidate's row under the page's meter, and
// the projection map of a layout.
//
// RowCursor states: closed (no cursor; the start, and after every jump) and open (a forward
// main-tree cursor resting after the last row it handed out, perhaps with the entry it read
// beyond it held back). read_candidate_row keeps it open while the candidates ascend within
// one collection and the next row lies at or after the cursor; any other candidate closes it
// and reopens it at the row's key (a jump). The cursor pins no leaf between calls, but it
// walks the tree as it was: close it before the handle writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/collections/database.h"
#include "engine/collections/tx_cursor.h"
#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/lib/layout.h"
#include "engine/query/budget/budget.h"

namespace zorvial::engine {

// A candidate's stored row: the record bytes (owned) and the layout its header names.
struct StoredRow {
  std::vector<uint8_t> record;
  LayoutRef layout;
};

class RowCursor {
 public:
  explicit RowCursor(Database& db) : db_(&db) {}

  // Opens the cursor at the wanted row's key when it is closed, then records `sequence` as the
  // last sequence read. Errors (the cursor stays closed): Failed (poisoned handle), Kernel
  // (StorePoisoned among them) or Unsupported from the seek.
  [[nodiscard]] Result<void> ensure_open(uint64_t sequence);
  void close();
  bool is_open() const { return cursor_.has_value(); }
  uint64_t last_sequence() const { return last_sequence_; }

 private:
  friend Result<std::optional<std::vector<uint8_t>>> read_candidate_row(RowCursor& rows,
                                                                        uint64_t sequence,
                                                                        CollectionId collection);
  Database* db_;
  std::vector<uint8_t> key_;  // the entity key of the row wanted
  CollectionId collection_;   // of key_
  std::optional<TxCursor> cursor_;
  std::optional<kernel::OwnedEntry> ahead_;  // read from the cursor, not handed out yet
  uint64_t last_sequence_ = 0;
};

// The record bytes of row (collection, sequence), or none when there is no such row. Errors:
// ensure_open's and the cursor's.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> read_candidate_row(
    RowCursor& rows, uint64_t sequence, CollectionId collection);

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

// A row projector's cache for one layout: per layout field the position of the projected name
// equal to the field's name (the last such name), and whether some projected name is no field of
// the layout (also set for a layout without fields).
struct ProjectionMap {
  std::optional<uint64_t> layout_id;  // none before the first build
  std::vector<std::optional<uint64_t>> entries;
  bool undeclared = false;
};

// Builds `cache` for `layout` and `names` unless it was built for this layout id. Errors:
// Corrupt with the field-list rules' text (more than 256 fields, a bad dimension, a duplicate
// name); the cache is unchanged then.
[[nodiscard]] Result<void> row_projection_map(ProjectionMap& cache, const Layout& layout,
                                              std::span<const std::string> names);

}  // namespace zorvial::engine
