#include "core/engine/src/index/text/unicode_alphanumeric.h"

#include <algorithm>
#include <iterator>

namespace zorvial::engine {

bool is_alphanumeric_above_ascii(char32_t c) {
  // The first range whose first code point is above c; the one before it is the only
  // candidate.
  const auto after = std::ranges::upper_bound(ALPHANUMERIC_RANGES, c, {}, &CodePointRange::first);
  return after != ALPHANUMERIC_RANGES.begin() && c <= std::prev(after)->last;
}

}  // namespace zorvial::engine
