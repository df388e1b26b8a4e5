// RowView: one row as an expression reads it, the row's slots and at most one override. While
// the override is set, a read of its slot yields the override's value instead of the row's: a
// horizontal aggregate sets it to each list element in turn while it evaluates its argument,
// which reads the element through a FoldedElement (a slot read) of the folded slot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

struct RowView {
  struct Override {
    uint16_t slot = 0;
    const engine::GqlValue* value = nullptr;
  };

  std::span<const engine::GqlValue> slots;
  std::optional<Override> override_slot;

  // A view of `row` with no override, as the host's evaluations start.
  static RowView of(std::span<const engine::GqlValue> row) { return RowView{row, std::nullopt}; }

  // The same row with `slot` read as `value` (which outlives the view); it replaces an
  // override already set.
  RowView with_override(uint16_t slot, const engine::GqlValue& value) const {
    return RowView{slots, Override{slot, &value}};
  }

  // The value of `slot`. REQUIRES: slot < slots.size(), or slot is the override's.
  const engine::GqlValue& read(uint16_t slot) const {
    if (override_slot && override_slot->slot == slot) return *override_slot->value;
    return slots[slot];
  }
};

}  // namespace zorvial::lang
