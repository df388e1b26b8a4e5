#include "core/engine/src/catalog/collections/writer.h"

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/format/replica_read.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::KResult;

Result<void> check_writer_state(const Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.read_only()) return std::unexpected(Error::read_only());
  return {};
}

Result<void> check_store_writable(const PageWalStore& store) {
  if (store.poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  if (!store.page_wal()) return std::unexpected(Error(KernelError::read_only()));
  return {};
}

Result<PageWalStore*> require_writer(Database& db) {
  ZV_TRY(check_writer_state(db));
  db.index_cache().borrow_mut()->clear();
  return &db.store();
}

namespace {

KResult<void> before_write(PageWalStore& store) {
  if (store.poisoned()) return std::unexpected(KernelError::store_poisoned());
  if (!store.page_wal()) return std::unexpected(KernelError::read_only());
  return store.maybe_checkpoint();
}

}  // namespace

KResult<void> writer_put(PageWalStore& store, Bytes key, Bytes value) {
  ZV_TRY(before_write(store));
  return store.main_put(key, value);
}

KResult<bool> writer_delete(PageWalStore& store, Bytes key) {
  ZV_TRY(before_write(store));
  return store.main_remove(key);
}

Result<void> write_replicated(Database& db,
                              const std::function<std::vector<uint8_t>(uint8_t)>& key_of,
                              Bytes record) {
  for (uint8_t copy = 0; copy < 3; ++copy) {
    PageWalStore* store = ZV_TRY(require_writer(db));
    std::vector<uint8_t> key = key_of(copy);
    ZV_TRY(writer_put(*store, Bytes(key.data(), key.size()), record));
  }
  return {};
}

void note_catalog_change(Database& db) {
  db.bump_index_generation();
  db.write_path_indexes().borrow_mut()->reset();
}

Result<void> admit_feature(Database& db, uint64_t bit) {
  if (db.header() && db.header()->index && (db.header()->index->feature_word & bit) != 0) return {};
  auto [next_collection, next_layout] = ZV_TRY(read_collection_header(db));
  CollectionHeader header = db.header().value_or(CollectionHeader{});
  if (!header.index) header.index = IndexFields{};
  header.index->feature_word |= bit;
  db.set_header(header);
  return write_collection_header(db, next_collection, next_layout);
}

MainTreeLookup handle_lookup(Database& db) {
  return [&db](Bytes key) -> Result<KResult<std::optional<std::vector<uint8_t>>>> {
    if (db.poisoned()) return std::unexpected(Error::failed());
    return db.store().main_get(key);
  };
}

Result<void> WriteScope::put(kernel::Bytes key, kernel::Bytes value) {
  PageWalStore* store = ZV_TRY(require_writer(db_));
  started_ = true;
  ZV_TRY(writer_put(*store, key, value));
  return {};
}

Result<bool> WriteScope::remove(kernel::Bytes key) {
  PageWalStore* store = ZV_TRY(require_writer(db_));
  started_ = true;
  return ZV_TRY(writer_delete(*store, key));
}

}  // namespace zorvial::engine
