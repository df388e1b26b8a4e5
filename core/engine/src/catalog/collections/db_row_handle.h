// The row readers' view of a database handle: layouts through the handle's layout slot and
// point reads of the main tree in the handle's current view (the writer's open transaction, or
// a snapshot's published state).
//
// Borrows the handle; one thread at a time (the handle's).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/records/row_handle.h"

namespace zorvial::engine {

class Database;

class DatabaseRowHandle final : public RowHandle {
 public:
  explicit DatabaseRowHandle(Database& db) : db_(db) {}

  // load_layout: Failed when the handle is poisoned, then the handle's layout slot.
  [[nodiscard]] Result<LayoutRef> load_layout(uint32_t layout_id) override;
  // Failed when the handle is poisoned, Kernel(StorePoisoned) when the store is, then the
  // main tree's lookup with its kernel error (Unsupported for UnsupportedFormat).
  [[nodiscard]] Result<std::optional<std::vector<uint8_t>>> get(kernel::Bytes key) override;

 private:
  Database& db_;
};

}  // namespace zorvial::engine
