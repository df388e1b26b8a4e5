/*
 * Forwards a row reader's layout loads and point reads to the engine functions on the borrowed
 * database handle.
 */
#include "core/engine/src/catalog/collections/db_row_handle.h"

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"

namespace zorvial::engine {

Result<LayoutRef> DatabaseRowHandle::load_layout(uint32_t layout_id) {
  return engine::load_layout(db_, layout_id);
}

Result<std::optional<std::vector<uint8_t>>> DatabaseRowHandle::get(kernel::Bytes key) {
  // Two results are nested: ZV_TRY returns the outer engine error, and the test below converts the
  // inner kernel error.
  auto found = ZV_TRY(tx_get(db_, key));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

}  // namespace zorvial::engine
