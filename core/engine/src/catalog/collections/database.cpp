/*
 * Supplies the system clock and the special members of the Database handle, plus a statistics
 * query that refuses a poisoned handle. Destruction and move assignment both release the held
 * store before the handle's other fields change or go away.
 */
#include "core/engine/src/catalog/collections/database.h"

#include <chrono>
#include <limits>

namespace zorvial::engine {

namespace {

class SystemClock final : public Clock {
 public:
  // Plain division rounds down because the microsecond count is never negative: 1,999,999 gives 1.
  int64_t now_unix_seconds() const override { return now_unix_micros() / 1'000'000; }
  int64_t now_unix_micros() const override {
    using namespace std::chrono;
    // Before the epoch the clock answers 0; the count of a 64-bit microsecond clock fits.
    int64_t micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return micros < 0 ? 0 : micros;
  }
};

}  // namespace

// One instance, created on the first call, is shared by every caller.
std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

Database::Database(std::unique_ptr<PageWalStore> store, std::string path,
                   std::optional<CollectionHeader> header, bool read_only,
                   std::shared_ptr<Clock> clock)
    : store_(std::move(store)),
      path_(std::move(path)),
      header_(std::move(header)),
      read_only_(read_only),
      clock_(std::move(clock)) {}

// Members are destroyed in reverse order of declaration, so store_, declared first, would
// otherwise go last, after the caches.
Database::~Database() { store_.reset(); }
Database::Database(Database&&) noexcept = default;
// Fields are moved by hand, so a new member must be added here too; the defaulted move constructor
// picks it up by itself. The self-assignment test matters because the reset would otherwise
// destroy the only store.
Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    store_.reset();
    store_ = std::move(o.store_);
    path_ = std::move(o.path_);
    header_ = std::move(o.header_);
    read_only_ = o.read_only_;
    clock_ = std::move(o.clock_);
    poisoned_ = o.poisoned_;
    pending_writes_ = o.pending_writes_;
    bulk_depth_ = o.bulk_depth_;
    dropping_ = o.dropping_;
    descriptor_slot_ = std::move(o.descriptor_slot_);
    layout_cache_ = std::move(o.layout_cache_);
    graph_header_cache_ = std::move(o.graph_header_cache_);
    index_cache_ = std::move(o.index_cache_);
    write_path_indexes_ = std::move(o.write_path_indexes_);
    edge_table_map_ = std::move(o.edge_table_map_);
    graph_name_cache_ = std::move(o.graph_name_cache_);
    // Travels with write_path_indexes_, whose entry records the generation it was read at.
    index_generation_ = o.index_generation_;
    // The read caches belong to the store they were filled from.
    vamana_cache_ = std::move(o.vamana_cache_);
    scan_cache_ = std::move(o.scan_cache_);
    cached_sequence_ = std::move(o.cached_sequence_);
    row_count_deltas_ = std::move(o.row_count_deltas_);
    cached_edge_id_ = o.cached_edge_id_;
    edge_id_dirty_ = o.edge_id_dirty_;
    endpoint_keys_ = std::move(o.endpoint_keys_);
    endpoint_decision_ = o.endpoint_decision_;
    sequence_map_ = std::move(o.sequence_map_);
  }
  return *this;
}

Result<StorageStats> storage_stats(const Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  // The handle must still own its store: store() dereferences the pointer, which is null after a
  // move.
  return db.store().storage_stats();
}

}  // namespace zorvial::engine
