// RowHandle: what the row readers need of an open database handle. The collections layer's
// database implements it; tests and tools implement it over their own maps or trees.
//
// Used by one thread at a time, under the handle's exclusive use.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class RowHandle {
 public:
  virtual ~RowHandle() = default;

  // The layout of an id (load_layout): Failed when the handle is marked failed, the
  // loader's Corrupt errors otherwise.
  [[nodiscard]] virtual Result<LayoutRef> load_layout(uint32_t layout_id) = 0;
  // A point read of the main tree: the value under `key`, or nothing when absent. Errors:
  // the kernel's, as Kernel (damaged pages are KernelError Corrupt or CorruptWal).
  [[nodiscard]] virtual Result<std::optional<std::vector<uint8_t>>> get(kernel::Bytes key) = 0;
};

}  // namespace zorvial::engine
