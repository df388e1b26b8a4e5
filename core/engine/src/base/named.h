// Lookups of named items (declared fields, columns) by their exact name bytes.
#pragma once

#include <string_view>

namespace zorvial::engine {

// True when some item's `name` equals `name` byte for byte.
template <class Items>
bool find_named(const Items& items, std::string_view name) {
  for (const auto& item : items) {
    if (std::string_view(item.name) == name) return true;
  }
  return false;
}

}  // namespace zorvial::engine
