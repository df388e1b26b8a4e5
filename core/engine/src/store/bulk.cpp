// The store's side of a bulk build: its write preconditions, and poisoning when the build
// fails after it changed pages.
#include "core/engine/src/store/page_wal_store.h"

namespace zorvial::engine {

using namespace kernel;

KResult<BulkBuildResult> PageWalStore::bulk_build(uint16_t tree_id, BulkSource& source,
                                                  const std::string& scratch_dir) {
  ZV_TRY(check_writable());
  ZV_TRY(maybe_checkpoint());
  mark_pending();
  path_cache_.clear_entries();
  BulkProgress progress;
  auto built = kernel::bulk_build(*pool_, tree_id, source, scratch_dir, progress);
  if (!built && progress.took_first_entry) poisoned_ = true;
  return built;
}

}  // namespace zorvial::engine
