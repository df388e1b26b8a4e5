#include "kernel/io/pager.h"

#include "kernel/base/panic.h"

namespace zorvial::kernel {

KResult<void> Pager::free_extent(uint32_t) { panic("internal error: entered unreachable code"); }

}  // namespace zorvial::kernel
