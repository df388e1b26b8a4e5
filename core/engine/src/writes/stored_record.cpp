/*
 * Builds the row key from the entity and looks it up; a kernel error is converted to an engine
 * error, while a missing record passes through as none.
 */
#include "core/engine/src/writes/stored_record.h"

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

Result<std::optional<std::vector<uint8_t>>> stored_row_record(Database& db, EntityId entity) {
  const std::vector<uint8_t> key = entity_key(entity);
  auto found = ZV_TRY(tx_get(db, kernel::Bytes(key)));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

}  // namespace zorvial::engine
