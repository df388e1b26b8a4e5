#include "dist/ffi/panic_guard.h"

#include "dist/ffi/last_error.h"

namespace zorvial::dist {

void set_panic_error() noexcept {
  try {
    set_last_error(kPanicMessage, Code::kInternal);
  } catch (...) {
    // Out of memory while reporting: keep at least the code.
    if (LastError* e = last_error()) {
      e->message.reset();
      e->code = static_cast<uint32_t>(Code::kInternal);
    }
  }
}

}  // namespace zorvial::dist
