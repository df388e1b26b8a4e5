// The store: ten thousand key/value records committed through the page WAL in a few
// transactions, the directory closed and reopened (replaying the WAL), the records read back,
// then a checkpoint folding the WAL into the data file.
//
// Until the B-tree is wired into the store, the records live in leaf-format pages chained by
// their link field; the main tree's root leaf holds the first page of the chain.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo.h"
#include "engine/store/pagewal/page_wal_store.h"
#include "kernel/base/str.h"

using namespace zorvial::engine;
using namespace zorvial::kernel;

namespace {

constexpr uint16_t kRecordTree = 2;
constexpr int kRecords = 10000;
constexpr int kTransactions = 5;

template <class R>
auto check(R r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

std::vector<uint8_t> leaf_record(const std::string& key, const std::string& value) {
  std::vector<uint8_t> r(4 + key.size() + value.size());
  store_u16(r.data(), static_cast<uint16_t>(key.size()));
  std::memcpy(r.data() + 2, key.data(), key.size());
  store_u16(r.data() + 2 + key.size(), static_cast<uint16_t>(value.size()));
  std::memcpy(r.data() + 4 + key.size(), value.data(), value.size());
  return r;
}

std::string key_of(int i) { return str_cat("key-", 100000 + i); }
std::string value_of(int i) { return str_cat("value of record ", i, " stored through the page WAL"); }

// Appends records to a chain of pages, starting the chain (and noting its head in the root
// leaf) on the first record.
class ChainWriter {
 public:
  explicit ChainWriter(PageWalStore& store) : store_(store) {}

  KResult<void> append(const std::vector<uint8_t>& rec) {
    ZV_TRY(store_.begin_write());
    BufferPool& pool = store_.pool();
    if (tail_ != 0) {
      WriteGuard g = ZV_TRY(pool.pin_mut(tail_));
      if (Page::free_space(g.bytes()) >= rec.size() + kSlotSize)
        return Page::copy_record(g.bytes(), Page::entry_count(g.bytes()), Bytes(rec.data(), rec.size()));
    }
    WriteGuard fresh = ZV_TRY(pool.allocate_page());
    uint32_t page = fresh.page_no();
    PageHeader::init(fresh.bytes(), kPageLeaf, kRecordTree, page);
    ZV_TRY(Page::copy_record(fresh.bytes(), 0, Bytes(rec.data(), rec.size())));
    if (tail_ != 0) {
      WriteGuard old = ZV_TRY(pool.pin_mut(tail_));
      Page::set_link(old.bytes(), page);
    } else {
      WriteGuard root = ZV_TRY(pool.pin_mut(store_.main_root()));
      uint8_t head[4];
      store_u32(head, page);
      auto r = leaf_record("records", std::string(reinterpret_cast<char*>(head), 4));
      ZV_TRY(Page::copy_record(root.bytes(), 0, Bytes(r.data(), r.size())));
    }
    tail_ = page;
    return {};
  }

 private:
  PageWalStore& store_;
  uint32_t tail_ = 0;
};

// Walks the chain from the root leaf and checks every record in order.
KResult<int> read_back(PageWalStore& store) {
  BufferPool& pool = store.pool();
  uint32_t page;
  {
    ReadPin root = ZV_TRY(pool.read(store.main_root()));
    Bytes rec = Page::slot(root.bytes(), 0);
    page = load_u32(rec.data() + 2 + 7 + 2);
  }
  int seen = 0;
  while (page != 0) {
    ReadPin pin = ZV_TRY(pool.read(page));
    for (size_t i = 0; i < Page::entry_count(pin.bytes()); ++i, ++seen) {
      Bytes got = Page::slot(pin.bytes(), i);
      auto want = leaf_record(key_of(seen), value_of(seen));
      if (got.size() != want.size() || std::memcmp(got.data(), want.data(), want.size()) != 0)
        return std::unexpected(KernelError::corrupt(page, "demo record"));
    }
    page = Page::link(pin.bytes());
  }
  return seen;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void print_sizes(const char* when, const Database& db) {
  auto stats = check(PageWalStore::storage_stats(db), "storage_stats");
  std::printf("  %-28s data %7llu bytes, wal %8llu bytes\n", when,
              static_cast<unsigned long long>(stats.data_bytes), static_cast<unsigned long long>(stats.wal_bytes));
}

}  // namespace

int demo_store(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::printf("store: database directory %s\n", dir.c_str());
  StoreConfig config;
  config.sync = SyncMode::Normal;
  {
    auto t = std::chrono::steady_clock::now();
    Database db = check(PageWalStore::open(dir, config), "open (create)");
    ChainWriter writer(db.store());
    for (int tx = 0; tx < kTransactions; ++tx) {
      for (int i = tx * kRecords / kTransactions; i < (tx + 1) * kRecords / kTransactions; ++i)
        check(writer.append(leaf_record(key_of(i), value_of(i))), "write");
      check(db.store().commit(), "commit");
    }
    std::printf("  wrote %d records in %d transactions (sync normal) in %.1f ms\n", kRecords, kTransactions,
                ms_since(t));
    print_sizes("before close:", db);
  }
  auto t = std::chrono::steady_clock::now();
  Database db = check(PageWalStore::open(dir, config), "reopen");
  std::printf("  reopened in %.1f ms, replaying the WAL\n", ms_since(t));
  int seen = check(read_back(db.store()), "read back");
  std::printf("  read back %d of %d records, all intact\n", seen, kRecords);
  if (seen != kRecords) return 1;
  bool folded = check(db.store().checkpoint(), "checkpoint");
  std::printf("  checkpoint %s\n", folded ? "folded the WAL into the data file" : "skipped");
  print_sizes("after checkpoint:", db);
  return 0;
}
