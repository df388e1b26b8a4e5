/*
 * Builds an index by sorting: one scan of the rows pushes their entries into an external sorter,
 * and the merged output is written in key order. sort_attempt runs that path once, through an
 * optional bulk load and then ordinary inserts; build_sort_road repeats it with smaller insert
 * commits when a kernel resource limit stops it. BulkEntrySource feeds the bulk load and leaves
 * behind the set-aside entry and the last unique value, from which the inserts go on. Uniqueness
 * is checked between neighbours, so both phases depend on the merge order.
 */
#include "core/engine/src/writes/index_build_sort_road.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/db_row_handle.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_verify.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/index/scalar/scalar_postings.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/records/index_value.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;
using kernel::str_cat;

constexpr uint64_t kFourFrames = 16576;
constexpr uint64_t kPageFill = 3650;
constexpr uint32_t kFullFraction = 64;

// The size test comes first so that an empty part, which has no byte to read, is simply not NULL.
bool is_null_key(Bytes part) { return part.size() == 1 && part[0] == kScalarNullKey; }

// The commit sizes of the sort road from the store's WAL allowance.
struct BatchLimits {
  uint64_t bulk = 0;
  uint64_t insert = 0;
};

// For an allowance of 165760 bytes: 10 frames, scaled to 7, give 3 pages, so the bulk limit is
// 10950 bytes. The insert limit is also 10950 at fraction 64 and falls to 171 at fraction 1.
BatchLimits batch_limits(const Database& db, uint32_t fraction) {
  uint64_t frames = build_wal_allowance(db) / kFourFrames;
  uint64_t scaled = 3 * frames / 4;
  // The comparison comes before the subtraction because the values are unsigned: a scaled count
  // below 4 would wrap to a huge page count.
  uint64_t pages = scaled > 5 ? scaled - 4 : 1;
  return BatchLimits{pages * kPageFill, std::max<uint64_t>(1, pages * fraction * kPageFill / 64)};
}

// Rounds up without adding to last_sequence, which could overflow: sequence 10 at 4 rows per unit
// gives 2 + 1 = 3. An empty collection still answers 1, since 0 is the answer for an index that
// was already finished.
uint64_t sort_work_count(uint64_t last_sequence, uint64_t rows_per_unit) {
  uint64_t per = std::max<uint64_t>(1, rows_per_unit);
  return std::max<uint64_t>(1, last_sequence / per + (last_sequence % per != 0));
}

// The per-row step of the sort road's scan: the row's entries pushed into the sorter. The first
// error is kept and ends the scan; the last sequence scanned is remembered.
class SortRowEntries {
 public:
  SortRowEntries(Database& db, const IndexDescriptor& d, IndexSorter& sorter)
      : handle_(db),
        d_(d),
        sorter_(sorter),
        prefix_(collection_key_prefix(kRowKeyTag, d.collection)) {}

  const Key& prefix() const { return prefix_; }
  uint64_t last_sequence() const { return last_sequence_; }
  std::optional<Error>& error() { return error_; }

  // Whether the scan goes on.
  bool operator()(Bytes key, Bytes record) {
    // The first key outside the collection's range ends the scan normally: no error is set, so
    // scan_rows takes it as the end of the rows.
    if (!key_has_prefix(key, Bytes(prefix_))) return false;
    auto entity = decode_entity_key(key);
    if (!entity) return stop(std::move(entity).error());
    if (auto pushed = push_row(*entity, record); !pushed) return stop(std::move(pushed).error());
    // Set for a row without a point or geometry too, as the work count follows sequences scanned
    // and not entries pushed.
    last_sequence_ = entity->sequence;
    return true;
  }

 private:
  bool stop(Error e) {
    error_ = std::move(e);
    return false;
  }

  Result<void> push_row(EntityId entity, Bytes record) {
    switch (d_.family) {
      case IndexFamily::Scalar: {
        // A row whose field is missing or NULL still gets a posting, under the NULL key, while a
        // spatial row without a point is skipped below.
        ZV_TRY(row_scalar_key(handle_, d_, record, scalar_));
        return sorter_.push(posting_key(d_.id, Bytes(scalar_), entity.sequence), {});
      }
      case IndexFamily::SpatialPoint: {
        auto entry = ZV_TRY(decode_record_point_index(handle_, d_, entity.sequence, record));
        if (!entry) return {};
        return sorter_.push(std::move(entry->key), point_posting_value(entry->lon, entry->lat));
      }
      case IndexFamily::SpatialGeometry: {
        auto cells = ZV_TRY(decode_record_geometry_index(handle_, d_, entity, record));
        for (GeometryCell& cell : cells) {
          // The value is taken in its own statement, before the key is moved out of the cell,
          // because the order in which call arguments are evaluated is unspecified.
          ByteVec value = cell.value();
          ZV_TRY(sorter_.push(std::move(cell.key), std::move(value)));
        }
        return {};
      }
      default:
        kernel::panic("sort road over an index family built row by row");
    }
  }

  DatabaseRowHandle handle_;
  // The descriptor and the sorter are borrowed, so both must outlive this object; in scan_rows
  // they belong to the caller.
  const IndexDescriptor& d_;
  IndexSorter& sorter_;
  Key prefix_;
  std::vector<uint8_t> scalar_;
  uint64_t last_sequence_ = 0;
  std::optional<Error> error_;
};

// Scans every row of the collection into the sorter; answers the last sequence scanned.
Result<uint64_t> scan_rows(Database& db, const IndexDescriptor& d, IndexSorter& sorter) {
  SortRowEntries step(db, d, sorter);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(step.prefix())));
  auto visit = [&](Bytes key, Bytes record) {
    return step(key, record) ? kernel::WalkStep::kContinue : kernel::WalkStep::kStop;
  };
  ZV_TRY(cursor.walk(visit));
  // The visitor can only say stop, not why, so a row's error travels in step and is picked up
  // after the walk.
  if (step.error()) return std::unexpected(std::move(*step.error()));
  return step.last_sequence();
}

// The insert phase's unique check over the merged stream: adjacent equal non-NULL values.
Result<void> check_sorted_unique(const IndexDescriptor& d, Bytes key,
                                 std::optional<ByteVec>& last) {
  // In a posting key the sequence follows the value, so rows sharing a value sort next to each
  // other. Value 7 at sequences 3 and 9 arrives as two neighbours whose parts are equal, and the
  // second is refused.
  Bytes part = ZV_TRY(scalar_key_suffix(d.kind, d.id, key));
  if (is_null_key(part)) {
    // NULLs do not conflict with one another, so there is nothing to compare the next entry with.
    last.reset();
    return {};
  }
  if (last && std::equal(last->begin(), last->end(), part.begin(), part.end()))
    return std::unexpected(unique_violation(d));
  last = ByteVec(part.begin(), part.end());
  return {};
}

// One attempt of the sort road. Writes after the first store write poison the handle on failure.
Result<uint64_t> sort_attempt(Database& db, IndexId index, uint64_t rows_per_unit,
                              uint32_t fraction, IndexBuildStats* stats) {
  // Read again in each attempt, since the rollback before a retry may have undone changes to the
  // stored descriptor, and commits that succeeded may have given it a root page.
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  if (ZV_TRY(build_is_finished(d))) return uint64_t{0};
  if (stats) ++stats->attempts;

  const std::string temp = kernel::fs::temp_dir();
  IndexSorter sorter = ZV_TRY(IndexSorter::create(temp, db.path(), kIndexSortLimit));
  uint64_t last_sequence = ZV_TRY(scan_rows(db, d, sorter));
  if (stats) {
    // Runs the finish adds nothing to: the tail stays in memory.
    stats->spill_runs += sorter.spills();
    stats->spill_bytes += sorter.spilled_bytes();
  }
  // finish takes the sorter by move, which is why the spill counters are read before it.
  SortedRunMerger merger = ZV_TRY(IndexSorter::finish(std::move(sorter)));
  const uint64_t work = sort_work_count(last_sequence, rows_per_unit);
  const BatchLimits limits = batch_limits(db, fraction);
  const bool unique = d.family == IndexFamily::Scalar && d.unique;

  if (db.poisoned()) return std::unexpected(Error::failed());
  std::optional<IndexEntry> pending;
  std::optional<ByteVec> last_unique;
  // Root page 0 means that the index's own tree does not exist yet. An index without its own tree,
  // or an attempt at a reduced fraction, goes straight to the inserts.
  if (d.tree && d.tree->root_page == 0 && fraction == kFullFraction) {
    BulkEntrySource source(merger, limits.bulk, unique, d.kind, scalar_posting_prefix(d.id).size());
    PageWalStore* store = ZV_TRY(require_writer(db));
    // The load writes the pages of what it took even when the source stops it at a duplicate
    // or an error, and they belong to no tree until the descriptor names the root: every
    // failure from here poisons the handle, so that they can only be rolled back.
    auto loaded = [&]() -> Result<void> {
      auto built = store->bulk_build(d.tree->tree_id, source, spill_root_dir(temp, db.path()));
      // The source ends its input quietly on an error or a duplicate, so the load may succeed on a
      // shortened stream. Its two flags are therefore looked at before the load's own result,
      // which keeps the real cause in the answer.
      if (source.error()) return std::unexpected(*source.error());
      if (source.duplicate()) return std::unexpected(unique_violation(d));
      if (!built) return std::unexpected(Error::from_kernel(std::move(built).error()));
      d.tree->root_page = built->root;
      // Without a pending entry the load took the whole stream, so Ready is committed together
      // with the root. Otherwise the root is committed alone, and the inserts below add to that
      // tree through d.
      if (!source.pending()) {
        d.state = IndexState::Ready;
        d.build_cursor = 0;
      }
      ZV_TRY(encode_index_descriptor(db, d));
      return flush_allocators(db);
    }();
    if (!loaded) {
      db.set_poisoned();
      return std::unexpected(std::move(loaded).error());
    }
    if (d.state == IndexState::Ready) return work;
    // The set-aside entry has not been through the unique check, so the last loaded value is
    // carried over with it. If the load ends on value 7 and the pending entry also holds 7, the
    // first insert still finds the duplicate.
    pending = std::move(source.pending());
    last_unique = source.previous();
  }

  if (db.poisoned()) return std::unexpected(Error::failed());
  uint64_t count = 0;
  uint64_t bytes = 0;
  auto insert = [&](const IndexEntry& entry) -> Result<void> {
    if (unique) ZV_TRY(check_sorted_unique(d, Bytes(entry.key), last_unique));
    ZV_TRY(put_index_entry(db, d, Bytes(entry.key), Bytes(entry.value)));
    bytes += entry.charge();
    // A commit needs both a full unit of entries and enough bytes. With 100 entries per unit, 50
    // bytes charged per entry and a limit of 10950, the totals are 5000, 10000 and 15000, so the
    // first commit comes after 300 entries.
    if (++count == rows_per_unit) {
      count = 0;
      if (bytes >= limits.insert) {
        ZV_TRY(flush_allocators(db));
        bytes = 0;
      }
    }
    return {};
  };
  auto inserted = [&]() -> Result<void> {
    if (pending) ZV_TRY(insert(*pending));
    while (true) {
      std::optional<IndexEntry> entry = ZV_TRY(merger.next());
      if (!entry) break;
      ZV_TRY(insert(*entry));
    }
    // Ready goes into the same commit as the last entries, so a failure before it leaves the index
    // unfinished.
    d.state = IndexState::Ready;
    d.build_cursor = 0;
    ZV_TRY(encode_index_descriptor(db, d));
    return flush_allocators(db);
  }();
  if (!inserted) {
    db.set_poisoned();
    return std::unexpected(std::move(inserted).error());
  }
  return work;
}

}  // namespace

Result<uint64_t> build_sort_road(Database& db, IndexId index, uint64_t rows_per_unit,
                                 IndexBuildStats* stats) {
  uint32_t fraction = kFullFraction;
  ZV_TRY(check_writer_state(db));
  while (true) {
    auto attempt = sort_attempt(db, index, rows_per_unit, fraction, stats);
    // The fraction goes 64, 32, 16, 8, 4, 2, 1, so there are at most seven attempts. Errors other
    // than a resource limit are returned at once.
    if (attempt || !is_resource_limit(attempt.error()) || fraction < 2) return attempt;
    ZV_TRY(restore_catalog_after_rollback(db));
    fraction /= 2;
    ZV_TRY(check_writer_state(db));
  }
}

BulkEntrySource::BulkEntrySource(SortedRunMerger& merger, uint64_t batch_limit, bool unique,
                                 Kind kind, size_t prefix_length)
    : merger_(merger),
      batch_limit_(batch_limit),
      unique_(unique),
      kind_(kind),
      prefix_length_(prefix_length) {}

std::optional<kernel::BulkEntry> BulkEntrySource::next() {
  if (ended_) return std::nullopt;
  auto end = [&]() -> std::optional<kernel::BulkEntry> {
    ended_ = true;
    return std::nullopt;
  };
  auto merged = merger_.next();
  if (!merged) {
    error_ = std::move(merged).error();
    return end();
  }
  if (!*merged) return end();
  IndexEntry entry = std::move(**merged);
  uint64_t size = entry.charge();
  // With a limit of 3650 and 3600 bytes used, an entry of 60 is set aside; as the first entry, one
  // of 4000 would be taken.
  if (used_ > 0 && used_ + size > batch_limit_) {
    pending_ = std::move(entry);
    return end();
  }
  used_ += size;
  if (unique_) {
    Bytes key = Bytes(entry.key);
    // subspan past the end is undefined behaviour, so a key shorter than the prefix is passed on
    // as an empty rest.
    Bytes rest = key.size() >= prefix_length_ ? key.subspan(prefix_length_) : Bytes();
    auto parts = split_posting_key(rest, scalar_kind_of(kind_));
    if (!parts) {
      error_ = std::move(parts).error();
      return end();
    }
    Bytes part = parts->value;
    if (is_null_key(part)) {
      previous_.reset();
    } else if (previous_ &&
               std::equal(previous_->begin(), previous_->end(), part.begin(), part.end())) {
      duplicate_ = true;
      return end();
    } else {
      // A copy and not a view, because the entry's bytes are replaced by the next call.
      previous_ = ByteVec(part.begin(), part.end());
    }
  }
  // The entry moves into the member before the views are made; views into the local would dangle
  // on return. They hold until the next call.
  current_ = std::move(entry);
  return kernel::BulkEntry{Bytes(current_.key), Bytes(current_.value), false};
}

Result<void> row_scalar_key(RowHandle& handle, const IndexDescriptor& d, Bytes record,
                            std::vector<uint8_t>& out) {
  uint32_t layout_id = ZV_TRY(record_layout_id(record));
  LayoutRef layout = ZV_TRY(handle.load_layout(layout_id));
  // For a JSON member expression, d.kind describes the derived value, while the stored field
  // itself is Json.
  const Kind::Code field_kind =
      d.expression && d.expression->kind == IndexExpression::Kind::JsonMember ? Kind::Json
                                                                              : d.kind.code;
  // A layout without the field is no error: old rows may predate it, and the read below then
  // yields no value.
  for (const LayoutField& f : layout->fields) {
    if (f.name != d.field) continue;
    if (f.kind.code != field_kind) return refuse("historical indexed scalar field changed kind");
    break;
  }
  FieldRead read = ZV_TRY(corrupt_on_error(read_text_fields(*layout, record, d.field)));
  const JsonValue* value = read.kind == FieldRead::Kind::Value ? &read.value : nullptr;
  if (!d.expression) {
    out = ZV_TRY(scalar_value_key(d.kind, value));
    return {};
  }
  std::optional<JsonValue> rendered = render_value_text(*d.expression, value);
  auto encoded = scalar_value_key(d.kind, rendered ? &*rendered : nullptr);
  if (!encoded) {
    // Tells a text the expression made longer from one that was too long already. A stored text of
    // 1000 bytes rendered to 1100 gets the message below; one of 1100 rendered to 1100 gets the
    // encoder's error. A source that is not a string counts as 0.
    size_t own = value && value->is_string() ? value->as_string().size() : 0;
    if (rendered && rendered->is_string() && rendered->as_string().size() > own)
      return refuse(str_cat("the expression index over `", expression_text(*d.expression, d.field),
                            "` derives a value of ", rendered->as_string().size(),
                            " UTF-8 bytes from this row, and a scalar Text index key holds at "
                            "most 1024. There is no shorter key that is still the expression's "
                            "value. Shorten the value or drop the expression index"));
    return std::unexpected(std::move(encoded).error());
  }
  out = std::move(*encoded);
  return {};
}

Result<Bytes> scalar_key_suffix(Kind kind, IndexId index, Bytes key) {
  Key prefix = scalar_posting_prefix(index);
  if (!key_has_prefix(key, Bytes(prefix)))
    return std::unexpected(Error::corrupt("sorted scalar key prefix"));
  PostingKeyParts parts =
      ZV_TRY(split_posting_key(key.subspan(prefix.size()), scalar_kind_of(kind)));
  // The answer is a view that owns no bytes, so a caller must copy what it keeps, as
  // check_sorted_unique does.
  return parts.value;
}

}  // namespace zorvial::engine
