// The debug form of the parsed trees, which messages embed and tests compare:
//   a variant without payload prints its name (`Null`), one with payload its name and the payload
//   in parentheses, values separated by ", " (`Num(3.0)`, `Add(Column("a"), Column("b"))`);
//   a record prints `Name { field: value, ... }`; a text prints in double quotes with quotes and
//   backslashes escaped; a list prints `[a, b]`, an optional `Some(x)` or `None`;
//   a float prints in its shortest round-trip digits with at least one decimal digit (3.0,
//   0.5, -2.5), in exponent form below 1e-5 and from 1e16 on (1e16, 1.5e-7), and as inf, -inf
//   or NaN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/src/base/debug_fmt.h"

namespace zorvial::lang {

using kernel::DebugFmt;

void debug_float(DebugFmt& f, double value);
void debug_bool(DebugFmt& f, bool value);

// [a, b, ...] with each element written by `write(f, element)`.
template <class T, class W>
void debug_list(DebugFmt& f, const std::vector<T>& items, W&& write) {
  f.text("[");
  for (size_t item_index = 0; item_index < items.size(); ++item_index) {
    if (item_index > 0) f.text(", ");
    write(f, items[item_index]);
  }
  f.text("]");
}

// Some(x) or None.
template <class T, class W>
void debug_optional(DebugFmt& f, const std::optional<T>& item, W&& write) {
  if (!item) {
    f.text("None");
    return;
  }
  f.tuple("Some", [&](DebugFmt& inner) { write(inner, *item); });
}

// The debug form of any value with `void debug(DebugFmt&) const`.
template <class T>
std::string debug_text(const T& value) {
  return kernel::debug_string(value);
}

}  // namespace zorvial::lang
