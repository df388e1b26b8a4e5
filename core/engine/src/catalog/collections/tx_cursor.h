// TxCursor: a forward cursor over the open transaction's view of the store's main tree or of a
// per-index tree; TxReverseCursor its backward sibling.
//
// tx_cursor_seek positions it at the first key at or after a given key; next() then hands out
// entries in ascending key order as owned bytes, or peek() and step() as borrowed views, without
// stopping at any prefix: each caller checks its own prefix or bound. The cursor pins one leaf
// until it is closed (or dropped), which must happen before the handle writes. The end is final.
//
// Thread-safety: the handle's; one thread at a time.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/btree/cursor.h"
#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::engine {

// Which tree a cursor walks: the main tree, or a per-index tree (root 0: not created yet).
struct MainTree {};
using TreeSelector = std::variant<MainTree, PerIndexTree>;

class TxCursor {
 public:
  // A cursor that yields nothing.
  static TxCursor empty() { return TxCursor(std::nullopt); }

  // The next entry, or none at the end. Errors: Kernel (or Unsupported) from the tree walk.
  [[nodiscard]] Result<std::optional<kernel::OwnedEntry>> next();
  // The entry at the cursor as views into the cursor, valid until the next call on it, or none
  // at the end; the cursor stays on that entry until step(). Holds the leaf pinned between
  // calls. Errors as next().
  [[nodiscard]] Result<std::optional<kernel::EntryView>> peek();
  // Moves past the entry peek() answered.
  void step() {
    if (cursor_) cursor_->step();
  }
  // Moves forward to the first entry whose key is >= target (never backwards); current() then
  // answers it, or none at the end. Errors as next().
  [[nodiscard]] Result<void> advance(kernel::Bytes target);
  // The entry advance() settled on as views valid until the next call on the cursor, or none.
  // Errors as next().
  [[nodiscard]] Result<std::optional<kernel::EntryView>> current();
  // The leaves the cursor has loaded (BTreeCursor::leaves_visited); 0 once closed.
  uint32_t leaves_visited() const { return cursor_ ? cursor_->leaves_visited() : 0; }
  // Hands `visitor` every entry from the cursor's position in ascending key order (values whole)
  // until it answers kStop or the entries end, without copying entries that fit their leaf; the
  // cursor is used up. The visitor may read through the handle but must not write. Errors: Kernel
  // (or Unsupported) from the tree walk.
  [[nodiscard]] Result<void> walk(kernel::WalkVisitor visitor);
  // The kernel's walk of the exact vector scan (BTreeCursor::walk_vector_scan): walk()'s order,
  // and the views of one leaf valid until the visitor's leaf_end() returns. Errors as walk().
  [[nodiscard]] Result<void> walk_vector_scan(kernel::LeafWalkVisitor visitor);
  // Releases the cursor and its pinned leaf; later calls to next() answer the end.
  void close() { cursor_.reset(); }

 private:
  friend Result<TxCursor> tx_cursor_seek(Database& db, const TreeSelector& tree, kernel::Bytes key);
  explicit TxCursor(std::optional<kernel::BTreeCursor> cursor) : cursor_(std::move(cursor)) {}
  // Hands the cursor to `kernel_walk` (a callable taking the BTreeCursor by value), converting
  // its kernel error.
  template <class KernelWalk>
  Result<void> walk_with(KernelWalk kernel_walk);
  std::optional<kernel::BTreeCursor> cursor_;
};

// A backward cursor: hands out the entries below its start key in descending key order. Like
// TxCursor it pins one leaf between calls and must be closed (or dropped) before the handle
// writes; the end is final.
class TxReverseCursor {
 public:
  static TxReverseCursor empty() { return TxReverseCursor(std::nullopt); }

  // The entry at the cursor as views valid until the next call on it, or none at the end; the
  // cursor stays on that entry until step(). Errors: Kernel (or Unsupported) from the tree walk.
  [[nodiscard]] Result<std::optional<kernel::EntryView>> peek();
  // Moves past the entry peek() answered.
  void step() {
    if (cursor_) cursor_->step();
  }
  void close() { cursor_.reset(); }

 private:
  friend Result<TxReverseCursor> tx_reverse_seek(Database& db, const TreeSelector& tree,
                                                 kernel::Bytes key);
  explicit TxReverseCursor(std::optional<kernel::BTreeReverseCursor> cursor)
      : cursor_(std::move(cursor)) {}
  std::optional<kernel::BTreeReverseCursor> cursor_;
};

// A cursor on `tree` at the first key >= key. Errors: Failed when the handle is poisoned,
// Kernel(StorePoisoned) when the store is, and the seek's kernel error (Unsupported for
// UnsupportedFormat, Kernel otherwise). A per-index tree with root 0 answers the empty cursor
// without touching the store; any other claims the tree's per-tree slot.
[[nodiscard]] Result<TxCursor> tx_cursor_seek(Database& db, const TreeSelector& tree,
                                              kernel::Bytes key);
// The main tree.
[[nodiscard]] inline Result<TxCursor> tx_cursor_seek(Database& db, kernel::Bytes key) {
  return tx_cursor_seek(db, MainTree{}, key);
}

// A backward cursor on `tree` whose first entry is the last key < key, with the checks,
// errors and slot claim of tx_cursor_seek (root 0: the empty cursor).
[[nodiscard]] Result<TxReverseCursor> tx_reverse_seek(Database& db, const TreeSelector& tree,
                                                      kernel::Bytes key);

// The first key >= key in the main tree, or none, with the errors of tx_cursor_seek and of
// the cursor's first step.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> tx_first_key_at(Database& db,
                                                                          kernel::Bytes key);

// The value of key in the main tree, or none, under the same two checks as tx_cursor_seek;
// the kernel error of the lookup is answered as it is, for callers that tell damaged pages
// apart.
[[nodiscard]] Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> tx_get(
    Database& db, kernel::Bytes key);
// The same on `tree`; a per-index tree with root 0 answers none without touching the store,
// any other claims the tree's per-tree slot.
[[nodiscard]] Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> tx_get(
    Database& db, const TreeSelector& tree, kernel::Bytes key);
// tx_get on the main tree without copying the value: a view into the leaf `leaf` holds pinned
// (release it before the handle writes), or into `spill` (kernel::BTree::get_view).
[[nodiscard]] Result<kernel::KResult<std::optional<kernel::Bytes>>> tx_get_view(
    Database& db, kernel::Bytes key, kernel::ReadPin& leaf, std::vector<uint8_t>& spill);

}  // namespace zorvial::engine
