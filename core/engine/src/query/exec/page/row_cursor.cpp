/*
 * Orders the unread candidates of a batch by sequence, then walks that order once, reading,
 * testing and marking their rows. The batch itself is not reordered: the order entries carry an
 * index back to the candidate, which receives the verdict and, if kept, the record. When the row
 * test cannot decide, the bytes already read are handed to the candidate test.
 */
#include "core/engine/src/query/exec/page/row_cursor.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine/src/query/filter/row_filter.h"

namespace zorvial::engine {

namespace {

// Batches up to this size are sorted by insertion.
constexpr size_t kInsertionSortLimit = 20;

// The index breaks ties, so the order is total and both sort paths give the same result when
// sequences repeat.
bool before(const BatchOrder& a, const BatchOrder& b) {
  return a.sequence != b.sequence ? a.sequence < b.sequence : a.index < b.index;
}

void sort_batch_order(std::vector<BatchOrder>& order) {
  if (order.size() > kInsertionSortLimit) {
    std::ranges::sort(order, before);
    return;
  }
  // The part before i is already sorted; larger entries shift up one slot until the moving one
  // fits. Sequences 7, 3, 5 become 3, 7, 5 and then 3, 5, 7.
  for (size_t i = 1; i < order.size(); ++i) {
    BatchOrder moving = order[i];
    size_t j = i;
    for (; j > 0 && before(moving, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = moving;
  }
}

// Settles an Undecided row with the candidate test, handing it the row's bytes as the record
// the driver read; answers the admission and leaves the record (when retained) in `kept`.
QResult<bool> settle_undecided(Database& db, RowCursor& rows, const RowFilters& filters,
                               const Candidate& candidate, std::vector<uint8_t> record,
                               std::optional<std::vector<uint8_t>>& kept, FilterScratch& scratch,
                               BudgetMeter& meter) {
  std::optional<StoredRow> row_slot;
  std::optional<std::vector<uint8_t>> record_slot = std::move(record);
  bool admitted =
      ZV_TRY(admits_candidate(db, rows, filters.filters, filters.membership, candidate, row_slot,
                              record_slot, filters.frontiers, scratch, meter));
  // The record ends up in one of the two slots: inside the row if the candidate test built one,
  // otherwise still in the slot it was passed in.
  if (row_slot)
    kept = std::move(row_slot->record);
  else
    kept = std::move(record_slot);
  return admitted;
}

}  // namespace

QResult<void> fetch_row(Database& db, RowCursor& rows, const RowFilters& filters, bool retain,
                        std::vector<Candidate>& batch, std::vector<BatchOrder>& order,
                        FilterScratch& scratch, BudgetMeter& meter) {
  order.clear();
  for (size_t i = 0; i < batch.size(); ++i) {
    // A row that is already held is neither read nor tested again, and its row_admitted is left as
    // it came.
    if (batch[i].stored_row) continue;
    if (i > std::numeric_limits<uint32_t>::max())
      return std::unexpected(Error::invalid_input("query batch overflow"));
    order.push_back({batch[i].entity.sequence, static_cast<uint32_t>(i)});
  }
  sort_batch_order(order);
  rows.reset();
  uint64_t retained = 0;
  for (size_t at = 0; at < order.size(); ++at) {
    const BatchOrder& entry = order[at];
    ZV_TRY(meter.step());
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    Candidate& candidate = batch[entry.index];
    // A row far from the next one is read by a point lookup rather than through a cursor that
    // no later read would step.
    const std::optional<uint64_t> next =
        at + 1 < order.size() ? std::optional<uint64_t>(order[at + 1].sequence) : std::nullopt;
    auto found = ZV_TRY(rows.read_before(entry.sequence, candidate.entity.collection, next));
    if (!found) continue;
    RowAdmission answer =
        ZV_TRY(admits_row(db, filters.filters, filters.membership, candidate.satisfied_filter,
                          entry.sequence, found->bytes(), scratch, meter));
    // Decided from the total before this row: with 3 MiB retained, a 2 MiB row is still kept, and
    // at 5 MiB later rows are only marked.
    const bool keep = retain && retained < kRetainedRowBytes;
    std::optional<std::vector<uint8_t>> kept;
    bool admitted = answer == RowAdmission::Admitted;
    if (answer == RowAdmission::Undecided) {
      // The record is moved out of found here whatever keep says, so found must not be read
      // afterwards; a record that is rejected or not to be kept is dropped with kept.
      admitted = ZV_TRY(settle_undecided(db, rows, filters, candidate, std::move(*found).take(),
                                         kept, scratch, meter));
    } else if (admitted && keep) {
      kept = std::move(*found).take();
    }
    if (admitted && keep && kept) {
      const uint64_t length = kept->size();
      // The sum saturates instead of wrapping, since a wrapped total would fall below the bound
      // and start retention again.
      retained = length > std::numeric_limits<uint64_t>::max() - retained
                     ? std::numeric_limits<uint64_t>::max()
                     : retained + length;
      candidate.stored_row = std::move(kept);
    }
    candidate.row_admitted = admitted;
  }
  return {};
}

}  // namespace zorvial::engine
