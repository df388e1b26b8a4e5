// PackedPageRun: the pages a bulk build has reserved and not yet written, each with its frame
// held under a write pin until its image is written over it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::kernel {

class PackedPageRun {
 public:
  explicit PackedPageRun(BufferPool& pool) : pool_(pool) {}
  ~PackedPageRun() { finish(); }
  PackedPageRun(const PackedPageRun&) = delete;
  PackedPageRun& operator=(const PackedPageRun&) = delete;

  // A fresh page whose frame stays write-pinned in the run; the pool's allocation errors.
  [[nodiscard]] KResult<uint32_t> reserve();
  // Copies the 4096-byte image over the page's frame and releases it; Corrupt {page, "packed
  // page was never reserved"} for a page not in the run.
  [[nodiscard]] KResult<void> write(uint32_t page, const uint8_t* image);
  // Releases every page still in the run.
  void finish() { pinned_.clear(); }
  size_t pinned() const { return pinned_.size(); }

 private:
  BufferPool& pool_;
  std::vector<WriteGuard> pinned_;
};

}  // namespace zorvial::kernel
