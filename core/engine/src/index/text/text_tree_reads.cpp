/*
 * Reads single entries: a lookup by key, and a cursor that is stepped once and closed.
 */
#include "core/engine/src/index/text/text_tree_reads.h"

#include "core/engine/src/catalog/collections/tx_cursor.h"

namespace zorvial::engine {

Result<std::optional<std::vector<uint8_t>>> text_get(Database& db, kernel::Bytes key) {
  // ZV_TRY unwraps the outer result; the inner one can still hold a kernel error.
  auto found = ZV_TRY(tx_get(db, key));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

Result<std::optional<kernel::OwnedEntry>> text_first_entry(Database& db, kernel::Bytes key) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, key));
  auto entry = cursor.next();
  cursor.close();
  return entry;
}

}  // namespace zorvial::engine
