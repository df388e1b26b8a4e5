// An interrupt that counts the meter's polls (one per step) and answers `raised`, or raised
// from its `raise_from`-th poll on.
#pragma once

#include <cstdint>
#include <limits>

#include "core/engine/src/budget/budget.h"

namespace zorvial::engine::testing {

class CountingInterrupt final : public Interrupt {
 public:
  CountingInterrupt() = default;
  explicit CountingInterrupt(uint64_t raise_from) : raise_from(raise_from) {}
  bool is_set() const override { return false; }
  bool poll() const override {
    ++polls;
    return raised || polls >= raise_from;
  }
  mutable uint64_t polls = 0;
  bool raised = false;
  uint64_t raise_from = std::numeric_limits<uint64_t>::max();
};

}  // namespace zorvial::engine::testing
