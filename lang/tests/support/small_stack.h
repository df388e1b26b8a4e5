// Runs a test body on the engine's small-stack runner (core/engine/tests/support/small_stack.h)
// with the stack lang's deep-structure tests take: its 512 KiB, or 4 MiB under AddressSanitizer,
// whose frames are several times larger. A parse, resolve, plan or print that recursed once per
// element beyond the parser's depth cap would overflow it and crash the test.
#pragma once

#include <cstddef>
#include <functional>

#include "core/engine/tests/support/small_stack.h"

namespace zorvial::lang::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kLangStackBytes = 4 << 20;
#else
inline constexpr size_t kLangStackBytes = engine::testing::kSmallStackBytes;
#endif

inline void run_on_small_stack(const std::function<void()>& body) {
  engine::testing::run_on_small_stack(body, kLangStackBytes);
}

}  // namespace zorvial::lang::testing
