#include "core/engine/src/catalog/collections/tx_cursor.h"

#include "core/engine/src/store/page_wal_store.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::engine {

namespace {

Result<void> check_readable(Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  return {};
}

// A tree handle for one read: no append hint, no path cache.
struct TreeReader {
  kernel::AppendHint hint;
  uint64_t hits = 0;
  uint64_t attempts = 0;
  kernel::BTree tree;

  TreeReader(PageWalStore& store, uint32_t root, uint16_t tree_id)
      : tree(store.pool(), hint, hits, attempts, nullptr, root, tree_id) {}
};

// The root and tree id of `tree`, after the handle checks; none for a per-index tree that has
// no page yet. A per-index tree claims its per-tree slot.
Result<std::optional<std::pair<uint32_t, uint16_t>>> open_tree(Database& db,
                                                               const TreeSelector& tree) {
  ZV_TRY(check_readable(db));
  PageWalStore& store = db.store();
  if (const auto* own = std::get_if<PerIndexTree>(&tree)) {
    if (own->root_page == 0) return std::nullopt;
    store.claim_tree_slot(own->tree_id);
    return std::pair{own->root_page, own->tree_id};
  }
  return std::pair{store.main_root(), kMainTreeId};
}

}  // namespace

Result<std::optional<kernel::OwnedEntry>> TxCursor::next() {
  if (!cursor_) return std::optional<kernel::OwnedEntry>();
  auto entry = cursor_->next_entry();
  if (!entry) {
    cursor_.reset();
    return std::unexpected(Error::from_kernel(std::move(entry).error()));
  }
  if (!*entry) cursor_.reset();
  return std::move(*entry);
}

Result<std::optional<kernel::EntryView>> TxCursor::peek() {
  if (!cursor_) return std::optional<kernel::EntryView>();
  auto entry = cursor_->next();
  if (!entry) {
    cursor_.reset();
    return std::unexpected(Error::from_kernel(std::move(entry).error()));
  }
  if (!*entry) cursor_.reset();
  return *entry;
}

Result<void> TxCursor::advance(kernel::Bytes target) {
  if (!cursor_) return {};
  if (auto moved = cursor_->advance(target); !moved) {
    cursor_.reset();
    return std::unexpected(Error::from_kernel(std::move(moved).error()));
  }
  return {};
}

Result<std::optional<kernel::EntryView>> TxCursor::current() {
  if (!cursor_) return std::optional<kernel::EntryView>();
  auto entry = cursor_->current();
  if (!entry) {
    cursor_.reset();
    return std::unexpected(Error::from_kernel(std::move(entry).error()));
  }
  return *entry;
}

template <class KernelWalk>
Result<void> TxCursor::walk_with(KernelWalk kernel_walk) {
  if (!cursor_) return {};
  kernel::BTreeCursor cursor = std::move(*cursor_);
  cursor_.reset();
  if (auto walked = kernel_walk(std::move(cursor)); !walked)
    return std::unexpected(Error::from_kernel(std::move(walked).error()));
  return {};
}

Result<void> TxCursor::walk(kernel::WalkVisitor visitor) {
  return walk_with([&](kernel::BTreeCursor cursor) { return std::move(cursor).walk(visitor); });
}

Result<void> TxCursor::walk_vector_scan(kernel::LeafWalkVisitor visitor) {
  return walk_with(
      [&](kernel::BTreeCursor cursor) { return std::move(cursor).walk_vector_scan(visitor); });
}

Result<TxCursor> tx_cursor_seek(Database& db, const TreeSelector& tree, kernel::Bytes key) {
  auto opened = ZV_TRY(open_tree(db, tree));
  if (!opened) return TxCursor::empty();
  TreeReader reader(db.store(), opened->first, opened->second);
  kernel::BTreeCursor cursor = ZV_TRY(reader.tree.seek(key));
  return TxCursor(std::move(cursor));
}

Result<std::optional<kernel::EntryView>> TxReverseCursor::peek() {
  if (!cursor_) return std::optional<kernel::EntryView>();
  auto entry = kernel::BTree::seek_back(*cursor_);
  if (!entry) {
    cursor_.reset();
    return std::unexpected(Error::from_kernel(std::move(entry).error()));
  }
  if (!*entry) cursor_.reset();
  return *entry;
}

Result<TxReverseCursor> tx_reverse_seek(Database& db, const TreeSelector& tree, kernel::Bytes key) {
  auto opened = ZV_TRY(open_tree(db, tree));
  if (!opened) return TxReverseCursor::empty();
  TreeReader reader(db.store(), opened->first, opened->second);
  kernel::BTreeReverseCursor cursor = ZV_TRY(reader.tree.last_entry(key));
  return TxReverseCursor(std::move(cursor));
}

Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> tx_get(Database& db,
                                                                    const TreeSelector& tree,
                                                                    kernel::Bytes key) {
  auto opened = ZV_TRY(open_tree(db, tree));
  if (!opened) return kernel::KResult<std::optional<std::vector<uint8_t>>>(std::nullopt);
  TreeReader reader(db.store(), opened->first, opened->second);
  return reader.tree.get(key);
}

Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> tx_get(Database& db,
                                                                    kernel::Bytes key) {
  return tx_get(db, MainTree{}, key);
}

Result<kernel::KResult<std::optional<kernel::Bytes>>> tx_get_view(Database& db, kernel::Bytes key,
                                                                  kernel::ReadPin& leaf,
                                                                  std::vector<uint8_t>& spill) {
  auto opened = ZV_TRY(open_tree(db, MainTree{}));
  if (!opened) return kernel::KResult<std::optional<kernel::Bytes>>(std::nullopt);
  TreeReader reader(db.store(), opened->first, opened->second);
  return reader.tree.get_view(key, leaf, spill);
}

Result<std::optional<std::vector<uint8_t>>> tx_first_key_at(Database& db, kernel::Bytes key) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, key));
  auto entry = cursor.next();
  cursor.close();
  if (!entry) return std::unexpected(std::move(entry).error());
  if (!*entry) return std::nullopt;
  return std::move((*entry)->key);
}

}  // namespace zorvial::engine
