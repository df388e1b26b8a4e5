// TxCursor: a forward cursor over the store's main tree in the open transaction's view.
//
// tx_cursor_seek positions it at the first key at or after a given key; next() then hands out
// entries in ascending key order as owned bytes, without stopping at any prefix: each caller
// checks its own prefix or bound. The cursor holds no page pin between calls and must be
// closed (or dropped) before the handle writes. The end is final.
//
// Thread-safety: the handle's; one thread at a time.
#pragma once

#include <optional>

#include "engine/collections/database.h"
#include "engine/lib/error.h"
#include "kernel/btree/cursor.h"

namespace zorvial::engine {

class TxCursor {
 public:
  // A cursor that yields nothing.
  static TxCursor empty() { return TxCursor(std::nullopt); }

  // The next entry, or none at the end. Errors: Kernel (or Unsupported) from the tree walk.
  [[nodiscard]] Result<std::optional<kernel::OwnedEntry>> next();
  // Releases the cursor; later calls to next() answer the end.
  void close() { cursor_.reset(); }

 private:
  friend Result<TxCursor> tx_cursor_seek(Database& db, kernel::Bytes key);
  explicit TxCursor(std::optional<kernel::BTreeCursor> cursor) : cursor_(std::move(cursor)) {}
  std::optional<kernel::BTreeCursor> cursor_;
};

// A cursor on the main tree at the first key >= key. Errors: Failed when the handle is
// poisoned, Kernel(StorePoisoned) when the store is, and the seek's kernel error (Unsupported
// for UnsupportedFormat, Kernel otherwise).
[[nodiscard]] Result<TxCursor> tx_cursor_seek(Database& db, kernel::Bytes key);

// The value of key in the main tree, or none, under the same two checks as tx_cursor_seek;
// the kernel error of the lookup is answered as it is, for callers that tell damaged pages
// apart.
[[nodiscard]] Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> tx_get(Database& db, kernel::Bytes key);

}  // namespace zorvial::engine
