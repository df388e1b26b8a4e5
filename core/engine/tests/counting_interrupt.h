// An interrupt that counts the meter's polls (one per step) and answers `raised`.
#pragma once

#include <cstdint>

#include "engine/query/budget/budget.h"

namespace zorvial::engine::testing {

class CountingInterrupt final : public Interrupt {
 public:
  bool is_set() const override { return false; }
  bool poll() const override {
    ++polls;
    return raised;
  }
  mutable uint64_t polls = 0;
  bool raised = false;
};

}  // namespace zorvial::engine::testing
