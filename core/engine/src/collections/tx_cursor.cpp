/*
 * Looks up one key, or starts an ascending walk, in the store's main tree after refusing a
 * poisoned handle or store. Both entry points build a tree handle on the stack for the one call; a
 * seek hands its kernel cursor to a TxCursor, and next() advances that cursor until the end or an
 * error drops it.
 */
#include "engine/collections/tx_cursor.h"

#include "engine/store/pagewal/page_wal_store.h"
#include "kernel/btree/btree.h"

namespace zorvial::engine {

namespace {

Result<void> check_readable(Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  return {};
}

// Reads use no append hint; the handle is built for the one call.
struct MainTreeReader {
  // Declared before tree, because members are initialised in declaration order and tree's
  // constructor takes these three.
  kernel::AppendHint hint;
  uint64_t hits = 0;
  uint64_t attempts = 0;
  kernel::BTree tree;

  explicit MainTreeReader(PageWalStore& store)
      : tree(store.pool(), hint, hits, attempts, nullptr, store.main_root(), kMainTreeId) {}
};

}  // namespace

Result<std::optional<kernel::OwnedEntry>> TxCursor::next() {
  if (!cursor_) return std::optional<kernel::OwnedEntry>();
  auto entry = cursor_->next_entry();
  if (!entry) {
    // An error ends the walk as well: a further call answers the end and does not retry.
    cursor_.reset();
    return std::unexpected(Error::from_kernel(std::move(entry).error()));
  }
  if (!*entry) cursor_.reset();
  return std::move(*entry);
}

Result<TxCursor> tx_cursor_seek(Database& db, kernel::Bytes key) {
  ZV_TRY(check_readable(db));
  MainTreeReader reader(db.store());
  kernel::BTreeCursor cursor = ZV_TRY(reader.tree.seek(key));
  return TxCursor(std::move(cursor));
}

Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> tx_get(Database& db, kernel::Bytes key) {
  ZV_TRY(check_readable(db));
  MainTreeReader reader(db.store());
  // The lookup's kernel error stays in the inner result; an outer error means that check_readable
  // refused.
  return reader.tree.get(key);
}

}  // namespace zorvial::engine
