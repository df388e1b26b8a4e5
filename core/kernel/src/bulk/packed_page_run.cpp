/*
 * Keeps the write guard of each reserved page in a vector and finds it again by page number when
 * the image is ready.
 */
#include "core/kernel/src/bulk/packed_page_run.h"

#include <cstring>

namespace zorvial::kernel {

KResult<uint32_t> PackedPageRun::reserve() {
  WriteGuard g = ZV_TRY(pool_.allocate_page());
  uint32_t page = g.page_no();
  pinned_.push_back(std::move(g));
  return page;
}

KResult<void> PackedPageRun::write(uint32_t page, const uint8_t* image) {
  for (auto it = pinned_.begin(); it != pinned_.end(); ++it) {
    if (it->page_no() != page) continue;
    std::memcpy(it->bytes(), image, PAGE_SIZE);
    // Erasing drops the guard, so a second write to the same page fails as Corrupt.
    pinned_.erase(it);
    return {};
  }
  return std::unexpected(KernelError::corrupt(page, "packed page was never reserved"));
}

}  // namespace zorvial::kernel
