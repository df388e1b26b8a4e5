/*
 * Adapts a store to the lookup type; the closure holds the store by reference, so the store must
 * outlive it.
 */
#include "core/engine/src/catalog/format/replica_read.h"

#include "core/engine/src/store/page_wal_store.h"

namespace zorvial::engine {

MainTreeLookup store_lookup(PageWalStore& store) {
  return
      [&store](kernel::Bytes key) -> Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> {
        return store.main_get(key);
      };
}

}  // namespace zorvial::engine
