// Unsigned 64-bit arithmetic that stops at the largest value instead of wrapping: counters,
// allowances and sizes that may only grow.
#pragma once

#include <cstdint>
#include <limits>

namespace zorvial::kernel {

inline constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kU64Max : sum;
}

inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kU64Max : product;
}

}  // namespace zorvial::kernel
