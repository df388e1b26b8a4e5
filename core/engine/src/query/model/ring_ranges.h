// Hilbert range lists: the arithmetic of the nearest-neighbour ring walk and of the covers that
// feed it.
//
// A HilbertRange is an inclusive pair (lo, hi) of Hilbert indexes, lo <= hi. A range list is
// ordered by lo. The lists returned here are joined: ordered, and no two ranges overlap or
// touch (a range's lo is above the previous hi + 1). Everything here is a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zorvial::engine {

struct HilbertRange {
  uint64_t lo = 0;
  uint64_t hi = 0;
  friend bool operator==(const HilbertRange&, const HilbertRange&) = default;
};

// Every index that lies in a range of `a` and in no range of `b`, as a joined list when `a` is
// joined. One pass over both lists; a range of `a` with lo > hi is skipped.
// REQUIRES: both lists ordered by lo and `b` free of overlaps.
std::vector<HilbertRange> subtract_ranges(const std::vector<HilbertRange>& a,
                                          const std::vector<HilbertRange>& b);

// The union of `a` and `b` as a joined list: sorted by (lo, hi) once, then overlapping and
// adjacent ranges joined (hi + 1 saturates, so a range ending at the largest u64 absorbs every
// later one).
std::vector<HilbertRange> merge_ranges(const std::vector<HilbertRange>& a,
                                       const std::vector<HilbertRange>& b);

// The ranges sorted and joined as merge_ranges does, or nothing when one of them is malformed:
// lo above hi, or hi above `last`, the grid's last index.
std::optional<std::vector<HilbertRange>> join_checked_ranges(std::vector<HilbertRange> ranges,
                                                             uint64_t last);

}  // namespace zorvial::engine
