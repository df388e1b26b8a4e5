/*
 * Formats a double in a stack buffer, adding no decimal point: 1.0 gives "1".
 */
#include "core/kernel/src/base/str.h"

namespace zorvial::kernel {

void str_append(std::string& out, double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

}  // namespace zorvial::kernel
