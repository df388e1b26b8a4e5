/*
 * Wraps a store's main-tree read as a lookup callback that holds the store by reference, so the
 * store must outlive it.
 */
#include "engine/store/catalog/replica_read.h"

#include "engine/store/pagewal/page_wal_store.h"

namespace zorvial::engine {

MainTreeLookup store_lookup(PageWalStore& store) {
  return
      [&store](kernel::Bytes key) -> Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> {
        return store.main_get(key);
      };
}

}  // namespace zorvial::engine
