/*
 * Builds a Database step by step as the store's open calls back through CatalogHooks, and starts
 * such opens for writers and snapshot readers. The header hooks fill header_, assemble moves the
 * store and a copy of that header into db_, and the later hooks work on db_ through database(). A
 * writer open ends by moving the Database out with take, while a snapshot reader keeps its
 * assembly and lends the Database from it by reference.
 */
#include "core/engine/src/catalog/collections/open.h"

#include "core/engine/src/catalog/collections/catalog_load.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

std::optional<ResourcePolicy> policy_of(const std::optional<CollectionHeader>& header) {
  return header ? header->policy : std::nullopt;
}

}  // namespace

kernel::KResult<std::optional<ResourcePolicy>> DatabaseAssembly::verify_typed_catalog(
    PageWalStore& store, std::optional<Error>& detail) {
  // An error leaves through ZV_TRY before the assignment, so header_ changes only when the check
  // succeeds.
  header_ = ZV_TRY(engine::verify_typed_catalog(store, detail));
  return policy_of(header_);
}

Result<std::optional<ResourcePolicy>> DatabaseAssembly::load_collection_header(
    PageWalStore& store) {
  header_ = ZV_TRY(engine::load_collection_header(store));
  return policy_of(header_);
}

void DatabaseAssembly::assemble(std::unique_ptr<PageWalStore> store, bool read_only) {
  ZV_ASSERT(!db_, "a database assembly assembles one database");
  // The path is copied while `store` still owns its object; the emplace below moves the pointer
  // away.
  std::string path = store->path();
  db_.emplace(std::move(store), std::move(path), header_, read_only, system_clock());
}

PageWalStore& DatabaseAssembly::store() { return database().store(); }

Result<void> DatabaseAssembly::load_catalog() { return engine::load_catalog(database()); }

Result<void> DatabaseAssembly::write_collection_header(uint32_t next_collection_id,
                                                       uint32_t next_layout_id) {
  // A new database: the handle keeps the first-form header it writes.
  Database& db = database();
  if (!db.header()) db.set_header(CollectionHeader{});
  return engine::write_collection_header(db, next_collection_id, next_layout_id);
}

Result<void> DatabaseAssembly::flush_allocators() { return engine::flush_allocators(database()); }

Database& DatabaseAssembly::database() {
  // db_ is empty both before assemble and after take, so this one test covers both wrong orders of
  // calls.
  ZV_ASSERT(db_.has_value(), "the database is assembled and not yet taken");
  return *db_;
}

Database DatabaseAssembly::take() {
  Database db = std::move(database());
  // Moving the value out leaves the optional engaged, so without the reset database() would go on
  // handing out a moved-from Database.
  db_.reset();
  return db;
}

Result<Database> open_database(const std::string& path, const StoreConfig& config) {
  DatabaseAssembly assembly;
  // The opened store arrives through the assemble hook, not through the return value, so on
  // success the result is taken from the assembly.
  ZV_TRY(PageWalStore::open(path, config, assembly));
  return assembly.take();
}

std::unique_ptr<CatalogHooks> new_database_assembly() {
  return std::make_unique<DatabaseAssembly>();
}

Result<std::shared_ptr<SnapshotReader>> open_snapshot_reader(const std::string& dir,
                                                             const StoreConfig& config,
                                                             uint64_t generation) {
  return SnapshotReader::open(dir, config, generation, new_database_assembly());
}

Result<std::shared_ptr<SnapshotReader>> open_snapshot_reader_over(
    std::shared_ptr<VirtualPager> pager, const std::string& dir, const StoreConfig& config,
    uint64_t generation) {
  return SnapshotReader::open_over(std::move(pager), dir, config, generation,
                                   new_database_assembly());
}

Database& snapshot_database(SnapshotReader& reader) {
  // The pointer cast gives null for another kind of CatalogHooks, which the assert catches before
  // the dereference. The returned reference points into the assembly and must not outlive it.
  auto* assembly = dynamic_cast<DatabaseAssembly*>(&reader.catalog());
  ZV_ASSERT(assembly != nullptr, "a snapshot reader's database was assembled by DatabaseAssembly");
  return assembly->database();
}

}  // namespace zorvial::engine
