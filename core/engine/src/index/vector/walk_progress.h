// WalkProgress: the progress callback that a ranking executor hands to a vector walk. A walk
// reports report(kind, amount) as it goes; kinds 0 and 1 count two kinds of work that each walk
// names (the quantized scan: candidate-filter tests under 0, scored entries under 1), and kind
// 1 with amount 0 is a pure poll (the owner steps its budget and checks for an interrupt).
// A failed report means "stop": the walk ends, and the owner keeps the real cause.
//
// Single-threaded; a walk borrows its progress for the walk's duration.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"

namespace zorvial::engine {

class WalkProgress {
 public:
  virtual ~WalkProgress() = default;
  // Errors: whatever the owner answers to stop the walk.
  [[nodiscard]] virtual Result<void> report(uint8_t kind, uint64_t amount) = 0;
  [[nodiscard]] Result<void> poll() { return report(1, 0); }
};

// Counts nothing and never stops a walk.
class NoWalkProgress final : public WalkProgress {
 public:
  Result<void> report(uint8_t, uint64_t) override { return {}; }
};

// The ranking executors' progress: every report goes to one of the budget's walk charges
// (charge_walk_progress, charge_filtered_walk_progress) over the statement's meter.
class MeteredWalkProgress final : public WalkProgress {
 public:
  using Charge = Result<void> (*)(WalkCharge& state, uint8_t kind, uint64_t amount);
  MeteredWalkProgress(WalkCharge& state, Charge charge) : state_(state), charge_(charge) {}
  Result<void> report(uint8_t kind, uint64_t amount) override {
    return charge_(state_, kind, amount);
  }

 private:
  WalkCharge& state_;
  Charge charge_;
};

}  // namespace zorvial::engine
