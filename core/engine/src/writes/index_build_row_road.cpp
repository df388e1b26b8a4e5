/*
 * Fills an index by walking its collection's rows in key order and turning each into the material
 * its family stores. build_row_road loops over groups: each batch re-reads the descriptor, passes
 * it to read_row_batch for the next rows, and hands the result to apply_build_batch; a flush then
 * commits the group. The descriptor's build cursor is the state that links the batches, so a
 * rolled-back group is read again from the cursor the rollback restored. WAL bytes measured around
 * each group decide the size of the next.
 */
#include "core/engine/src/writes/index_build_row_road.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_row_text.h"
#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/index/vector/quantized_maintenance.h"
#include "core/engine/src/index/vector/vamana_maintenance.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/build_batch.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/index_maintenance.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

constexpr uint64_t kFirstGroup = 16;
constexpr uint64_t kGroupCap = 1024;

// Without a page WAL this stays 0, so the caller measures 1 byte per group and the size grows
// eightfold up to the cap: 16, 128, 1024.
uint64_t wal_bytes_written(Database& db) {
  VirtualPager* wal = db.store().page_wal();
  return wal ? wal->stats().wal_bytes_appended.load() : 0;
}

}  // namespace

Result<RowBatch> read_row_batch(Database& db, const IndexDescriptor& d, uint64_t rows_per_unit) {
  const Key prefix = collection_key_prefix(kRowKeyTag, d.collection);
  const uint64_t cursor_at = d.build_cursor;
  Key start = cursor_at == 0 ? prefix : entity_key(EntityId{d.collection, cursor_at});
  RowBatch batch;
  // A batch that finds no rows thus leaves the cursor where it was.
  batch.last_sequence = cursor_at;
  batch.last = true;
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start)));
  // The lambda lets a failed read or decode leave the loop yet still reach cursor.close() below.
  auto filled = [&]() -> Result<void> {
    while (true) {
      std::optional<kernel::OwnedEntry> row = ZV_TRY(cursor.next());
      if (!row || !key_has_prefix(Bytes(row->key), Bytes(prefix))) return {};
      EntityId entity = ZV_TRY(decode_entity_key(Bytes(row->key)));
      // The seek lands on the cursor's own row when it still exists, and that row is already
      // indexed.
      if (entity.sequence <= cursor_at) continue;
      // The batch ends only on seeing one row too many. With cursor 5, two rows per unit and rows
      // 6, 7 and 9, it takes 6 and 7, and row 9 clears last; without row 9, last stays true and no
      // empty batch follows.
      if (batch.entries.size() == std::max<uint64_t>(1, rows_per_unit)) {
        batch.last = false;
        return {};
      }
      // Built in place: moving a whole BuildRowEntry into the vector makes GCC 12 report the
      // variant's other alternatives as maybe uninitialized.
      BuildRowEntry& entry = batch.entries.emplace_back();
      entry.sequence = entity.sequence;
      if (d.family == IndexFamily::Text) {
        entry.material.emplace<TextMaterial>(
            ZV_TRY(analyze_row_text(db, d.field, Bytes(row->value))));
      } else if (d.family == IndexFamily::QuantizedVector) {
        entry.material.emplace<QuantizedMaterial>(ZV_TRY(
            quantized_entry_for_row(db, d, entity.sequence, entity.collection, Bytes(row->value))));
      } else if (d.family == IndexFamily::VamanaGraph) {
        entry.material.emplace<VamanaMaterial>(ZV_TRY(vamana_node_value_for_row(
            db, d, entity.sequence, entity.collection, Bytes(row->value))));
      } else {
        entry.material.emplace<ExactVectorMaterial>(ZV_TRY(
            exact_locator_for_row(db, d, entity.sequence, entity.collection, Bytes(row->value))));
      }
      batch.last_sequence = entity.sequence;
    }
  }();
  cursor.close();
  if (!filled) return std::unexpected(std::move(filled).error());
  return batch;
}

Result<uint64_t> build_row_road(Database& db, IndexId index, uint64_t rows_per_unit) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  const uint64_t row_budget = std::max<uint64_t>(1, build_wal_allowance(db) / 4);
  uint64_t group_size = kFirstGroup;
  uint64_t group_cap = kGroupCap;
  uint64_t batch_rows = std::max<uint64_t>(1, rows_per_unit);
  uint64_t applied = 0;
  while (true) {
    const uint64_t written_before = wal_bytes_written(db);
    uint64_t in_group = 0;
    bool finished = false;
    auto group = [&]() -> Result<void> {
      while (in_group < group_size) {
        ZV_TRY(check_writer_state(db));
        // Read anew for each batch, since applying the previous one moved the cursor.
        IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
        if (ZV_TRY(build_is_finished(d))) {
          finished = true;
          return {};
        }
        RowBatch batch = ZV_TRY(read_row_batch(db, d, batch_rows));
        auto done =
            apply_build_batch(std::move(batch.entries), d, db, batch.last, batch.last_sequence);
        if (!done) {
          db.set_poisoned();
          return std::unexpected(std::move(done).error());
        }
        ++in_group;
        if (*done) {
          finished = true;
          return {};
        }
      }
      return {};
    }();
    if (group && in_group > 0) {
      group = flush_allocators(db);
      if (group && db.poisoned()) group = std::unexpected(Error::failed());
    }
    if (!group) {
      if (!is_resource_limit(group.error()) || (group_size <= 1 && batch_rows <= 1))
        return std::unexpected(group.error());
      ZV_TRY(restore_catalog_after_rollback(db));
      if (group_size > 1) {
        // The new cap outlives this group, so later groups never grow back to the size that
        // failed.
        group_size /= 2;
        group_cap = group_size;
      } else {
        // One batch alone dirties more pages than one commit may log (a graph insert rewrites
        // its neighbours' records; a small page cache logs a page again each time it is
        // evicted dirty): the rows of a batch are halved for the rest of the build. The rows
        // are applied in the same order whatever the batches, so the index is the same.
        batch_rows /= 2;
      }
      if (db.poisoned()) return std::unexpected(Error::failed());
      continue;
    }
    // Counted only after the commit, so batches of a rolled-back attempt are not included.
    applied += in_group;
    if (finished) return std::max<uint64_t>(applied, 1);
    const uint64_t wrote = std::max<uint64_t>(1, wal_bytes_written(db) - written_before);
    const uint64_t budget = in_group * row_budget;
    // With W at 16 MiB the budget is 4 MiB per batch: 16 batches that wrote 32 MiB give 64 / 32 =
    // 2, and 128 MiB gives 1.
    group_size = wrote > budget
                     ? 1
                     : std::clamp<uint64_t>(budget / wrote, 1, std::min(8 * group_size, group_cap));
  }
}

}  // namespace zorvial::engine
