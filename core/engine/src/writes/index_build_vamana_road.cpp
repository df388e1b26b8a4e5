#include "core/engine/src/writes/index_build_vamana_road.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/vamana_build_graph.h"
#include "core/engine/src/index/vector/vamana_maintenance.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/index_build_row_road.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

constexpr uint64_t kBoundMultiple = 2;

// Runs write(at) for at in [0, count) in chunks of at most a quarter of W of size(at) bytes,
// each chunk committed, and finish() in the last chunk, before its commit. A chunk failing on a
// kernel ResourceLimit is rolled back and written again at half its bytes; a failure of a
// one-record chunk, or any other failure, is returned with the handle poisoned.
template <class Write, class Size, class Finish>
Result<void> write_in_chunks(Database& db, size_t count, Write write, Size size, Finish finish) {
  uint64_t limit = std::max<uint64_t>(1, build_wal_allowance(db) / 4);
  size_t at = 0;
  while (true) {
    size_t end = at;
    uint64_t bytes = 0;
    while (end < count && (end == at || bytes + size(end) <= limit)) bytes += size(end++);
    const bool last = end == count;
    auto chunk = [&]() -> Result<void> {
      ZV_TRY(check_writer_state(db));
      for (size_t i = at; i < end; ++i) ZV_TRY(write(i));
      if (last) ZV_TRY(finish());
      ZV_TRY(flush_allocators(db));
      if (db.poisoned()) return std::unexpected(Error::failed());
      return {};
    }();
    if (chunk) {
      if (last) return {};
      at = end;
      continue;
    }
    db.set_poisoned();
    if (!is_resource_limit(chunk.error()) || end - at <= 1) return chunk;
    ZV_TRY(restore_catalog_after_rollback(db));
    limit = std::max<uint64_t>(1, bytes / 2);
  }
}

// The keys of the records the index's node and adjacency ranges hold (the header among them).
Result<std::vector<Key>> stored_graph_keys(Database& db, IndexId index) {
  std::vector<Key> keys;
  for (const Key& prefix : {vamana_node_key_prefix(index), vamana_adjacency_key_prefix(index)}) {
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
    auto listed = [&]() -> Result<void> {
      while (true) {
        std::optional<kernel::OwnedEntry> entry = ZV_TRY(cursor.next());
        if (!entry || !key_has_prefix(Bytes(entry->key), Bytes(prefix))) return {};
        keys.emplace_back(entry->key.begin(), entry->key.end());
      }
    }();
    cursor.close();
    if (!listed) return std::unexpected(std::move(listed).error());
  }
  return keys;
}

// Deletes what an earlier attempt's writes left (records no header counts), in commits.
Result<void> delete_leftovers(Database& db, IndexId index) {
  std::vector<Key> keys = ZV_TRY(stored_graph_keys(db, index));
  if (keys.empty()) return {};
  VamanaNodeCache::of(db).clear();
  return write_in_chunks(
      db, keys.size(),
      [&](size_t at) -> Result<void> {
        PageWalStore* store = ZV_TRY(require_writer(db));
        ZV_TRY(writer_delete(*store, Bytes(keys[at])));
        return {};
      },
      [&](size_t at) { return uint64_t(keys[at].size()) + VamanaBuildGraph::kRecordCharge; },
      [] { return Result<void>(); });
}

struct BuiltGraph {
  std::vector<VamanaBuildGraph::Record> records;
  uint64_t batches = 0;
  uint64_t cursor = 0;  // the last row inserted
  bool all_rows = false;
};

// Feeds the rows after the cursor, batch by batch, into a graph held in memory until they end
// or the graph passes `bound`.
Result<BuiltGraph> build_graph(Database& db, const IndexDescriptor& d, uint64_t rows_per_unit,
                               uint64_t bound) {
  BuiltGraph built;
  VamanaBuildGraph graph(db, d.id);
  // The node cache holds what the graph held; neither outlives this call.
  struct CacheReset {
    Database& db;
    ~CacheReset() { VamanaNodeCache::of(db).clear(); }
  } reset{db};
  IndexDescriptor walk = d;
  while (true) {
    RowBatch batch = ZV_TRY(read_row_batch(db, walk, rows_per_unit));
    for (BuildRowEntry& entry : batch.entries) {
      auto& node = std::get<VamanaMaterial>(entry.material).entry;
      if (node) ZV_TRY(keep_vamana_node(db, d, entry.sequence, std::move(node)));
    }
    ++built.batches;
    walk.build_cursor = batch.last_sequence;
    if (batch.last) {
      built.all_rows = true;
      break;
    }
    if (graph.held_bytes() > bound) break;
  }
  built.cursor = walk.build_cursor;
  built.records = graph.take_records();
  return built;
}

}  // namespace

Result<bool> build_vamana_in_memory(Database& db, IndexId index, uint64_t rows_per_unit) {
  ZV_TRY(check_writer_state(db));
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  ZV_TRY(vamana_dimension(d));
  if (d.state != IndexState::Building || d.build_cursor != 0) return false;
  if (ZV_TRY(read_vamana_header(db, index)).count != 0) return false;
  ZV_TRY(delete_leftovers(db, index));

  const uint64_t bound = kBoundMultiple * db.store().budget_bytes();
  BuiltGraph built = ZV_TRY(build_graph(db, d, rows_per_unit, bound));
  // The header (node 0, first in key order when present) goes in the last chunk.
  std::optional<VamanaGraphHeader> header;
  size_t first = 0;
  if (!built.records.empty() && built.records.front().key == vamana_node_key(index, 0)) {
    header = ZV_TRY(decode_vamana_header(Bytes(built.records.front().value)));
    first = 1;
  }
  const Key adjacency_prefix = vamana_adjacency_key_prefix(index);
  const Key node_prefix = vamana_node_key_prefix(index);
  auto write = [&](size_t at) -> Result<void> {
    const VamanaBuildGraph::Record& record = built.records[first + at];
    const bool adjacency = key_has_prefix(Bytes(record.key), Bytes(adjacency_prefix));
    size_t position = adjacency ? adjacency_prefix.size() : node_prefix.size();
    const uint64_t node = ZV_TRY(decode_ord_u64(Bytes(record.key), position));
    if (adjacency) return write_vamana_adjacency_value(db, index, node, Bytes(record.value));
    return write_vamana_node(db, index, node, Bytes(record.value));
  };
  auto size = [&](size_t at) {
    const VamanaBuildGraph::Record& record = built.records[first + at];
    return uint64_t(record.key.size() + record.value.size()) + VamanaBuildGraph::kRecordCharge;
  };
  auto finish = [&]() -> Result<void> {
    if (header) ZV_TRY(write_vamana_header(db, index, *header));
    IndexDescriptor done = ZV_TRY(read_index_descriptor(db, index));
    if (built.all_rows) {
      done.state = IndexState::Ready;
      done.build_cursor = 0;
    } else {
      done.build_cursor = built.cursor;
    }
    return encode_index_descriptor(db, done);
  };
  ZV_TRY(write_in_chunks(db, built.records.size() - first, write, size, finish));
  return true;
}

}  // namespace zorvial::engine
