/*
 * Refuses a configuration in two ordered checks, I/O mode first and budget second, so direct I/O
 * with a tiny budget reports the I/O error.
 */
#include "core/engine/src/store/store_config.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

Result<void> StoreConfig::validate() const {
  if (io != IoMode::Buffered)
    return std::unexpected(Error::unsupported("page-WAL collections support buffered I/O only"));
  if (budget_bytes < kMinBudgetBytes)
    return std::unexpected(
        Error::unsupported(kernel::str_cat("cache budget below ", kMinBudgetBytes, " bytes")));
  return {};
}

}  // namespace zorvial::engine
