// Checksummed pages written through a small buffer pool, evicted, read back and verified.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/pool/buffer_pool.h"
#include "demo.h"

using namespace zorvial::kernel;

namespace {

// A plain leaf record: key length u16, key, value length u16, value.
std::vector<uint8_t> leaf_record(uint32_t page_no) {
  std::string key = str_cat("page-", page_no);
  std::string value = str_cat("record of page ", page_no);
  // The 4 covers the two u16 lengths. For page 7 the key "page-7" takes 6 bytes and the value 16,
  // so the record has 26: key length at 0, key at 2, value length at 8, value at 10.
  std::vector<uint8_t> r(4 + key.size() + value.size());
  store_u16(r.data(), static_cast<uint16_t>(key.size()));
  std::memcpy(r.data() + 2, key.data(), key.size());
  store_u16(r.data() + 2 + key.size(), static_cast<uint16_t>(value.size()));
  std::memcpy(r.data() + 4 + key.size(), value.data(), value.size());
  return r;
}

}  // namespace

int demo_pages(const std::string& dir) {
  constexpr uint32_t kPages = 200;
  constexpr uint64_t kBudget = 65536;  // 16 frames: most pages are evicted on the way
  std::string path = dir + "/data";
  auto pager = check(FilePager::open(path), "open data file");
  auto pool = check(BufferPool::create(pager, kBudget), "create buffer pool");
  for (uint32_t i = 0; i < kPages; ++i) {
    // The guard lives for one pass, so the loop holds one page at a time while 200 go through 16
    // frames.
    WriteGuard page = check(pool->allocate_page(), "allocate page");
    PageHeader::init(page.bytes(), kPageLeaf, 1, page.page_no());
    // Built from the number the pool handed out, not from `i`. The read loop expects those numbers
    // to be exactly 0 to 199.
    std::vector<uint8_t> record = leaf_record(page.page_no());
    check(Page::copy_record(page.bytes(), 0, Bytes(record)), "copy record");
  }
  check(pool->flush_all(), "flush");
  // Read after the flush, so the figure includes both the writes forced by eviction and those of
  // the flush itself.
  uint64_t evicted_writes = pager->io_counters()->write_calls.load();
  std::printf("pages: wrote %u pages through a %llu-frame pool (%llu page writes)\n", kPages,
              static_cast<unsigned long long>(pool->frame_count()),
              static_cast<unsigned long long>(evicted_writes));
  // Reading goes through a second pool on the same pager, so the pages come from the file and not
  // from the frames they were written in.
  pool.reset();

  auto reread = check(BufferPool::create(pager, kBudget), "reopen pool");
  uint32_t verified = 0;
  for (uint32_t p = 0; p < kPages; ++p) {
    ReadPin pin = check(reread->read(p), "read page");
    Bytes rec = Page::slot(pin.bytes(), 0);
    std::vector<uint8_t> want = leaf_record(p);
    // The form with both end iterators also compares lengths, so a shorter or longer record counts
    // as wrong and nothing is read past either end.
    if (!std::equal(rec.begin(), rec.end(), want.begin(), want.end())) {
      std::fprintf(stderr, "page %u holds the wrong record\n", p);
      return 1;
    }
    ++verified;
  }
  auto len = check(pager->len(), "file length");
  std::printf(
      "pages: read back and verified %u pages (checksums, headers, records); data file %llu "
      "bytes\n",
      verified, static_cast<unsigned long long>(len));
  return 0;
}
