// The byte account of one membership build: every set alive in the build, plus the
// reservation of the combination in progress, under the fixed cap of 8,388,608 bytes.
//
// Invariants:
// (1) `held` never exceeds 8,388,608 (it may equal it); `peak` is the highest `held` reached.
// (2) A refused charge or reservation leaves both fields unchanged and is BudgetExceeded
//     {membership_bytes, 8,388,608, the refused sum}, the largest u64 when the sum overflows.
//
// The account lives for one build on the statement's thread; only its peak survives, in the
// statement's membership_bytes counter.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

struct MembershipAccount {
  uint64_t held = 0;
  uint64_t peak = 0;

  // Adds `bytes` to `held` when the sum stays within the cap, raising `peak`.
  // Errors: BudgetExceeded {membership_bytes, 8,388,608, held + bytes (saturating)}.
  [[nodiscard]] QResult<void> reserve(uint64_t bytes);
  // Takes `bytes` off `held`, floored at 0.
  void give_back(uint64_t bytes);

  // Charges a leaf's or universe's result: an error passes through unchanged; a set is kept
  // when its cost fits (reserve), else released with reserve's error.
  [[nodiscard]] QResult<MembershipSet> charge_set(QResult<MembershipSet> result);
};

}  // namespace zorvial::engine
