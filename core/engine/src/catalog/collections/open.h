// Opening a database and admitting snapshot readers with the catalog of this layer.
//
// The store's open and admission drive their steps themselves and call the catalog through
// CatalogHooks (store/catalog_hooks.h); DatabaseAssembly answers those calls with the
// catalog calls of catalog/collections/catalog.h and builds the Database. open_database and
// open_snapshot_reader pair the store's entry points with a fresh assembly.
//
// States of a DatabaseAssembly: empty -> header kept (verify_typed_catalog or
// load_collection_header) -> assembled (assemble) -> taken (take). Thread-safety: one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/store/catalog_hooks.h"
#include "core/engine/src/store/snapshot.h"
#include "core/engine/src/store/store_config.h"

namespace zorvial::engine {

class DatabaseAssembly final : public CatalogHooks {
 public:
  // verify_typed_catalog and load_collection_header of catalog.h; the header is kept.
  [[nodiscard]] kernel::KResult<std::optional<ResourcePolicy>> verify_typed_catalog(
      PageWalStore& store, std::optional<Error>& detail) override;
  [[nodiscard]] Result<std::optional<ResourcePolicy>> load_collection_header(
      PageWalStore& store) override;
  // The Database around `store` with the kept header and the system clock.
  void assemble(std::unique_ptr<PageWalStore> store, bool read_only) override;
  PageWalStore& store() override;
  // load_catalog, write_collection_header and flush_allocators of catalog.h on the Database.
  [[nodiscard]] Result<void> load_catalog() override;
  [[nodiscard]] Result<void> write_collection_header(uint32_t next_collection_id,
                                                     uint32_t next_layout_id) override;
  [[nodiscard]] Result<void> flush_allocators() override;

  // The assembled Database. REQUIRES: assembled, not taken.
  Database& database();
  // Hands the assembled Database over. REQUIRES: assembled, not taken.
  Database take();

 private:
  std::optional<CollectionHeader> header_;
  std::optional<Database> db_;
};

// Opens or creates the database directory `path` as its one writer (PageWalStore::open).
[[nodiscard]] Result<Database> open_database(const std::string& path, const StoreConfig& config);

// A new DatabaseAssembly, as the CatalogFactory of ServiceReaders.
std::unique_ptr<CatalogHooks> new_database_assembly();

// Admits a snapshot of the database in `dir` (SnapshotReader::open) with a new assembly.
[[nodiscard]] Result<std::shared_ptr<SnapshotReader>> open_snapshot_reader(
    const std::string& dir, const StoreConfig& config, uint64_t generation);

// Admits a snapshot of what the writer over `pager` (in this process) has published
// (SnapshotReader::open_over) with a new assembly.
[[nodiscard]] Result<std::shared_ptr<SnapshotReader>> open_snapshot_reader_over(
    std::shared_ptr<VirtualPager> pager, const std::string& dir, const StoreConfig& config,
    uint64_t generation);

// The read-only Database of a snapshot reader. REQUIRES: the reader was admitted with a
// DatabaseAssembly (open_snapshot_reader, open_snapshot_reader_over, or ServiceReaders given
// new_database_assembly).
Database& snapshot_database(SnapshotReader& reader);

}  // namespace zorvial::engine
