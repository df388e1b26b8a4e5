// The stored record of one row, read by its EntityId in the writer's transaction: the raw
// bytes the constant rewrites and the removal fetches work from.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

// The record under the row key of `entity`, or none. Errors: tx_get's (Failed when the handle
// is poisoned, Kernel from the lookup).
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> stored_row_record(Database& db,
                                                                            EntityId entity);

}  // namespace zorvial::engine
