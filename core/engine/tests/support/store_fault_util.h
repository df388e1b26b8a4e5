// A writer's store whose `data`, `wal` and hint file go through FaultPagers.
#pragma once

#include "core/engine/src/store/replay.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::engine::testing {

using kernel::testing::FaultPager;

// The handles are shared with the virtual pager, so a test can still reach each FaultPager while
// the store runs on it. Members are destroyed in reverse order: the store goes first, then the
// pager, then the files.
struct FaultStore {
  std::shared_ptr<FaultPager> data, wal, hint;
  std::shared_ptr<VirtualPager> vp;
  std::unique_ptr<PageWalStore> store;
};

inline FaultStore open_faulty(const std::string& dir, SyncMode sync, uint64_t budget = 1 << 20) {
  FaultStore f;
  f.data = std::make_shared<FaultPager>(*FilePager::open(dir + "/data"));
  f.wal = std::make_shared<FaultPager>(*FilePager::open(dir + "/wal"));
  auto vp = VirtualPager::open(f.data, f.wal, sync);
  EXPECT_TRUE(vp) << vp.error().display();
  f.vp = *vp;
  EXPECT_TRUE(publish_to_readers(*f.vp, dir, LockFile()));
  // The hint file is opened only after publish_to_readers has run on the directory, and attached
  // before the store is opened over the pager.
  f.hint = std::make_shared<FaultPager>(*FilePager::open(dir + "/readers.lock"));
  f.vp->set_hint_file(f.hint);
  auto store = PageWalStore::open_over(f.vp, dir, budget);
  EXPECT_TRUE(store) << store.error().display();
  f.store = std::move(*store);
  return f;
}

}  // namespace zorvial::engine::testing
