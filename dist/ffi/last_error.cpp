#include "dist/ffi/last_error.h"

namespace zorvial::dist {
namespace {

// The last error lives in a thread_local slot whose destructor marks the thread as torn
// down; the flag itself is trivially destructible, so it stays readable to the end.
thread_local bool tls_torn_down = false;

struct Slot {
  LastError error;
  ~Slot() { tls_torn_down = true; }
};

thread_local Slot tls_slot;

}  // namespace

LastError* last_error() {
  if (tls_torn_down) return nullptr;
  return &tls_slot.error;
}

void last_error_clear() {
  LastError* e = last_error();
  if (e == nullptr) return;
  e->message.reset();
  e->code = 0;
}

void set_last_error(std::string_view message, Code code) {
  LastError* e = last_error();
  if (e == nullptr) return;
  e->message.emplace(message);
  e->code = static_cast<uint32_t>(code);
}

}  // namespace zorvial::dist
