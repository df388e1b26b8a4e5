#include "engine/collections/catalog.h"

#include "engine/collections/database.h"
#include "engine/store/pagewal/page_wal_store.h"

namespace zorvial::engine {

Result<std::optional<CollectionHeader>> load_collection_header(PageWalStore&) {
  return std::optional<CollectionHeader>();
}

kernel::KResult<std::optional<CollectionHeader>> verify_typed_catalog(PageWalStore& store,
                                                                      std::optional<Error>& detail) {
  auto header = load_collection_header(store);
  if (!header) {
    detail = std::move(header).error();
    return std::unexpected(KernelError::corrupt(0, "typed-collection catalog refused before open"));
  }
  return *header;
}

Result<void> load_catalog(Database&) { return {}; }

Result<void> write_collection_header(Database& db, uint32_t, uint32_t) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  return {};
}

Result<void> flush_allocators(Database& db) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  ZV_TRY(db.store().commit());
  return {};
}

}  // namespace zorvial::engine
