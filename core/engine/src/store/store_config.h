// StoreConfig: the settings of one open of a database directory, and the check every
// page-WAL open applies to them before it touches a file.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"

namespace zorvial::engine {

// How commits, publications, checkpoints and creation make files durable.
enum class SyncMode : uint8_t { Full = 0, Normal = 1, Off = 2 };
enum class IoMode : uint8_t { Direct = 0, Buffered = 1 };

inline constexpr uint64_t kMinBudgetBytes = 65536;

struct StoreConfig {
  uint64_t budget_bytes = 67108864;
  SyncMode sync = SyncMode::Normal;
  IoMode io = IoMode::Buffered;

  // Unsupported "page-WAL collections support IoMode::Buffered only", then Unsupported
  // "cache budget below 65536 bytes". Touches nothing on disk.
  [[nodiscard]] Result<void> validate() const;
};

}  // namespace zorvial::engine
