// The parsed trees print in the one structural debug form (core/kernel/src/base/debug_fmt.h),
// which messages embed and tests compare. These names forward to it for the parser's writers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/debug_fmt.h"

namespace zorvial::lang {

using kernel::DebugFmt;

inline void debug_float(DebugFmt& f, double value) { f.real(value); }
inline void debug_bool(DebugFmt& f, bool value) { f.boolean(value); }

template <class T, class A, class W>
void debug_list(DebugFmt& f, const std::vector<T, A>& items, W&& write) {
  f.list(items, std::forward<W>(write));
}

template <class T, class W>
void debug_optional(DebugFmt& f, const std::optional<T>& item, W&& write) {
  f.optional(item, std::forward<W>(write));
}

// The debug form of any value with `void debug(DebugFmt&) const`.
template <class T>
std::string debug_text(const T& value) {
  return kernel::debug_string(value);
}

}  // namespace zorvial::lang
