/*
 * Supplies two Pager defaults: taking back a page panics, and a sealed page is written as ordinary
 * bytes.
 */
#include "core/kernel/src/io/pager.h"

#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel {

// A pager whose manages_allocation answers true must override this.
KResult<void> Pager::free_extent(uint32_t) { panic("internal error: entered unreachable code"); }

KResult<void> Pager::write_sealed_page(const uint8_t* page, uint64_t offset, PageHeader::Seal) {
  return write_at(page, PAGE_SIZE, offset);
}

}  // namespace zorvial::kernel
