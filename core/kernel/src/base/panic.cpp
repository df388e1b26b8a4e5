/*
 * Throws a Panic that owns a copy of the message.
 */
#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel {

void panic(std::string_view message) { throw Panic(std::string(message)); }

}  // namespace zorvial::kernel
