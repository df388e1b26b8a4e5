// The accumulator of one membership leaf: the sequences a leaf's pass collects, held as a list
// while it stays within the span's sorted_limit entries, then as the collection's bitmap, or
// given up when that bitmap would not fit the 8 MiB cap.
//
// Invariants: (1) the list never holds more than sorted_limit entries, so it is never larger
// than the bitmap; (2) the switch happens on the first sequence past sorted_limit, which with a
// sorted_limit of 0 is the first sequence; the listed sequences enter the bitmap in list order,
// then the new one, each through MembershipSet::insert_sequence; (3) a listed sequence is not
// checked against the span until it enters a bitmap; (4) the bitmap never turns back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

class MembershipGather {
 public:
  explicit MembershipGather(const MembershipSpan& span) : span_(span) {}

  // Adds one sequence: true when it is held, false when the list is full and the span's bitmap
  // does not fit (the leaf's answer is then Overflow). Errors: insert_sequence's Corrupt texts
  // once the bitmap form is in use.
  [[nodiscard]] Result<bool> add(uint64_t sequence);

  // The gathered set: the bitmap as a Bitmap, or the list sorted ascending as a Sorted set with
  // repeated sequences listed once (a row with two postings in one range is one member).
  MembershipSet finish() &&;

 private:
  MembershipSpan span_;
  std::vector<uint64_t> list_;
  std::optional<std::vector<uint8_t>> bitmap_;
};

}  // namespace zorvial::engine
