/*
 * Each helper builds a fresh vector from its arguments alone; the scope is read and never changed.
 */
#include "lang/src/gql/bind/slot_utilities.h"

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

std::vector<uint16_t> identity_slot_map(uint16_t n) {
  std::vector<uint16_t> map(n);
  // With n at 65535 the last i is 65534, so the 16-bit counter ends without wrapping.
  for (uint16_t i = 0; i < n; ++i) map[i] = i;
  return map;
}

std::vector<uint8_t> slot_nullable_flags(const Scope& scope, uint32_t start, uint32_t end) {
  std::vector<uint8_t> flags;
  if (end <= start) return flags;
  const std::span<const Slot> slots = scope.slots();
  // Tested after the empty-range return, so end is at least 1 here and end - 1 cannot wrap.
  ZV_ASSERT(end <= slots.size(), "lang/src/gql/bind: slot ", end - 1, " outside a scope of ",
            slots.size(), " slots");
  flags.reserve(end - start);
  for (uint32_t slot = start; slot < end; ++slot) flags.push_back(slots[slot].nullable ? 1 : 0);
  return flags;
}

std::vector<std::string> index_labels(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> labels;
  labels.reserve(pairs.size());
  for (const auto& [name, description] : pairs)
    labels.push_back(kernel::str_cat("`", name, "` (", description, ")"));
  return labels;
}

}  // namespace zorvial::lang
