// The store: ten thousand key/value records committed through the page WAL in a few
// transactions into the main B-tree, the directory closed and reopened (replaying the WAL),
// the records read back in key order, then a checkpoint folding the WAL into the data file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/open.h"
#include "core/kernel/src/base/str.h"
#include "demo.h"

using namespace zorvial::engine;
using namespace zorvial::kernel;

namespace {

constexpr int kRecords = 10000;
constexpr int kTransactions = 5;
constexpr uint8_t kDemoTag = 0xF0;  // a key family of its own, apart from the catalog's

// Builds the tag byte followed by the text: the vector is first filled with the tag, then all but
// byte 0 is overwritten, so key_of(42) is 0xF0 and "key-100042". Adding 100000 keeps the number at
// six digits for every i below kRecords, which makes byte order equal to numeric order; read_back
// relies on that.
std::vector<uint8_t> key_of(int i) {
  std::string text = str_cat("key-", 100000 + i);
  std::vector<uint8_t> k(1 + text.size(), kDemoTag);
  std::copy(text.begin(), text.end(), k.begin() + 1);
  return k;
}
std::string value_of(int i) {
  return str_cat("value of record ", i, " stored through the page WAL");
}

Bytes bytes_of(const std::string& s) {
  return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Walks the demo's key family in order and checks every record.
KResult<int> read_back(PageWalStore& store) {
  uint8_t first[] = {kDemoTag};
  BTreeCursor cursor = ZV_TRY(store.main_tree().seek(Bytes(first, 1)));
  int seen = 0;
  for (;;) {
    auto entry = ZV_TRY(cursor.next_entry());
    // Three ends of the walk: the tree has no more entries, the key is empty (tested before key[0]
    // is read), or the first key past the family appears.
    if (!entry || entry->key.empty() || entry->key[0] != kDemoTag) break;
    std::string want = value_of(seen);
    // The count doubles as the number of the record expected next, so a gap, a duplicate or a
    // stray key fails at the first mismatch. Records missing from the tail only shorten the count,
    // which the caller compares with kRecords.
    if (entry->key != key_of(seen) ||
        entry->value != std::vector<uint8_t>(want.begin(), want.end()))
      return std::unexpected(KernelError::corrupt(0, "demo record"));
    ++seen;
  }
  return seen;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void print_sizes(const char* when, const Database& db) {
  auto stats = check(storage_stats(db), "storage_stats");
  auto on_disk = std::filesystem::file_size(db.path() + "/data");
  std::printf("  %-18s %7llu logical data bytes (%llu of them in the data file), wal %llu bytes\n",
              when, static_cast<unsigned long long>(stats.data_bytes),
              static_cast<unsigned long long>(on_disk),
              static_cast<unsigned long long>(stats.wal_bytes));
}

}  // namespace

int demo_store(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::printf("store: database directory %s\n", dir.c_str());
  StoreConfig config;
  config.sync = SyncMode::Normal;
  {
    auto t = std::chrono::steady_clock::now();
    // The handle lives only in this block, so it is destroyed before the second open_database on
    // the same directory.
    Database db = check(open_database(dir, config), "open (create)");
    for (int tx = 0; tx < kTransactions; ++tx) {
      // Multiplying before dividing makes the batches tile the whole range without gaps, even for
      // a count that does not divide evenly. Here tx 1 covers records 2000 to 3999.
      for (int i = tx * kRecords / kTransactions; i < (tx + 1) * kRecords / kTransactions; ++i) {
        auto key = key_of(i);
        // The temporary string from value_of lives until the end of the full expression, so its
        // bytes stay valid throughout main_put.
        check(db.store().main_put(Bytes(key.data(), key.size()), bytes_of(value_of(i))), "put");
      }
      check(db.store().commit(), "commit");
    }
    std::printf("  wrote %d records in %d transactions (sync normal) in %.1f ms\n", kRecords,
                kTransactions, ms_since(t));
    print_sizes("before close:", db);
  }
  auto t = std::chrono::steady_clock::now();
  Database db = check(open_database(dir, config), "reopen");
  std::printf("  reopened in %.1f ms, replaying the WAL\n", ms_since(t));
  int seen = check(read_back(db.store()), "read back");
  std::printf("  read back %d of %d records in key order, all intact\n", seen, kRecords);
  auto probe = key_of(4321);
  auto one = check(db.store().main_get(Bytes(probe.data(), probe.size())), "get");
  // The value carries no terminating zero that could be relied on, so its size is passed as the
  // precision; a missing record prints as an empty string.
  std::printf("  lookup key-104321 -> \"%.*s\"\n", one ? int(one->size()) : 0,
              one ? reinterpret_cast<const char*>(one->data()) : "");
  if (seen != kRecords) return 1;
  bool folded = check(db.store().checkpoint(), "checkpoint");
  std::printf("  checkpoint %s\n", folded ? "folded the WAL into the data file" : "skipped");
  print_sizes("after checkpoint:", db);
  return 0;
}
