// This folder: the kernel's base: results and the ZV_TRY macro (this file), panics (panic.h),
// CRC-32C (crc32c.h), fixed-width byte loads and stores (bytes.h), text building helpers (str.h)
// and the debug printing of error and identity types (debug_fmt.h).
//
// Errors are values: every fallible call answers a Result over std::expected.
//
// ZV_TRY(expr) evaluates a Result; on error it returns the error from the enclosing
// function (converting it where the enclosing error type is constructible from it),
// otherwise it yields the value (nothing for Result<void, E>).
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace zorvial::kernel {

template <class T, class E>
using Result = std::expected<T, E>;

namespace detail {
template <class T, class E>
T take_value(std::expected<T, E>&& r) {
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}
}  // namespace detail

}  // namespace zorvial::kernel

#define ZV_TRY(expr)                                                                \
  ({                                                                                \
    auto&& zv_try_result_ = (expr);                                                 \
    if (!zv_try_result_) return std::unexpected(std::move(zv_try_result_).error()); \
    ::zorvial::kernel::detail::take_value(std::move(zv_try_result_));               \
  })
