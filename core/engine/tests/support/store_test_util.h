// Shared verbs of the store tests: a private directory, page values, file sizes, checkers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/open.h"
#include "core/kernel/src/page/page.h"
#include "core/kernel/src/testing/temp_dir.h"

namespace zorvial::engine::testing {

using namespace kernel;

using kernel::testing::TempDir;

inline uint64_t file_size(const std::string& path) { return std::filesystem::file_size(path); }
inline uint64_t wal_frames(const std::string& dir) { return file_size(dir + "/wal") / kFrameSize; }

inline StoreConfig config_with(SyncMode sync, uint64_t budget = 1 << 20) {
  StoreConfig c;
  c.sync = sync;
  c.budget_bytes = budget;
  return c;
}

inline Database open_ok(const std::string& dir,
                        StoreConfig config = config_with(SyncMode::Normal)) {
  auto db = open_database(dir, config);
  if (!db) ADD_FAILURE() << db.error().display();
  return std::move(*db);
}

// A leaf record {u16 key length, key, u16 value length, value} with an 8-byte key and value.
inline std::vector<uint8_t> value_record(uint64_t value) {
  std::vector<uint8_t> r(20);
  store_u16(r.data(), 8);
  store_u64(r.data() + 2, 0);
  store_u16(r.data() + 10, 8);
  store_u64(r.data() + 12, value);
  return r;
}

// Rewrites `page` as a leaf of the main tree holding `value`.
[[nodiscard]] inline KResult<void> put_value(PageWalStore& s, uint32_t page, uint64_t value) {
  ZV_TRY(s.begin_write());
  WriteGuard g = ZV_TRY(s.pool().pin_mut(page));
  PageHeader::init(g.bytes(), kPageLeaf, kMainTreeId, page);
  auto rec = value_record(value);
  return Page::copy_record(g.bytes(), 0, Bytes(rec.data(), rec.size()));
}

// A new page holding `value`; answers its number.
[[nodiscard]] inline KResult<uint32_t> add_value(PageWalStore& s, uint64_t value) {
  ZV_TRY(s.begin_write());
  WriteGuard g = ZV_TRY(s.pool().allocate_page());
  uint32_t page = g.page_no();
  PageHeader::init(g.bytes(), kPageLeaf, kMainTreeId, page);
  auto rec = value_record(value);
  ZV_TRY(Page::copy_record(g.bytes(), 0, Bytes(rec.data(), rec.size())));
  return page;
}

[[nodiscard]] inline KResult<uint64_t> read_value(PageWalStore& s, uint32_t page) {
  ReadPin pin = ZV_TRY(s.pool().read(page));
  if (Page::entry_count(pin.bytes()) != 1)
    return std::unexpected(KernelError::corrupt(page, "test value page"));
  return load_u64(Page::slot(pin.bytes(), 0).data() + 12);
}

// Reads and verifies every page of the store's extent.
[[nodiscard]] inline KResult<void> verify_all_pages(PageWalStore& s) {
  for (uint32_t p = 0; p < s.pool().extent(); ++p) ZV_TRY(s.pool().read(p));
  return {};
}

inline std::string text(const Error& e) { return e.display(); }
inline std::string text(const KernelError& e) { return e.display(); }

}  // namespace zorvial::engine::testing
