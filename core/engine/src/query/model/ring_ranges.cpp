/*
 * Does set arithmetic on lists of inclusive index ranges: difference, union and a validating
 * normalization. The union and the validation share a sort followed by an in-place join, while the
 * difference walks two already ordered lists with one forward cursor.
 */
#include "core/engine/src/query/model/ring_ranges.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace zorvial::engine {

namespace {

void sort_ranges(std::vector<HilbertRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const HilbertRange& x, const HilbertRange& y) {
    return std::tie(x.lo, x.hi) < std::tie(y.lo, y.hi);
  });
}

// Joins sorted ranges in place: a range whose lo is at most the last joined hi + 1 extends it.
void join_sorted(std::vector<HilbertRange>& ranges) {
  constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
  size_t kept = 0;
  for (const HilbertRange& r : ranges) {
    if (kept > 0) {
      HilbertRange& last = ranges[kept - 1];
      uint64_t reach = last.hi == kLast ? kLast : last.hi + 1;
      // Touching ranges join as well: [3,5] reaches 6, so [6,9] extends it to [3,9].
      if (r.lo <= reach) {
        // The maximum matters when r lies inside the last range: [2,4] must not shorten [1,10].
        last.hi = std::max(last.hi, r.hi);
        continue;
      }
    }
    // kept never passes the read position, so no unread range is overwritten.
    ranges[kept++] = r;
  }
  ranges.resize(kept);
}

}  // namespace

std::vector<HilbertRange> subtract_ranges(const std::vector<HilbertRange>& a,
                                          const std::vector<HilbertRange>& b) {
  if (b.empty()) return a;
  std::vector<HilbertRange> out;
  // The cursor is not reset per range: ranges of b that end before the current lo cannot touch
  // later ranges of a.
  size_t j = 0;
  for (HilbertRange range : a) {
    if (range.lo > range.hi) continue;
    uint64_t lo = range.lo;
    while (true) {
      while (j < b.size() && b[j].hi < lo) ++j;
      if (j == b.size() || b[j].lo > range.hi) {
        out.push_back(HilbertRange{lo, range.hi});
        break;
      }
      if (b[j].lo > lo) out.push_back(HilbertRange{lo, b[j].lo - 1});
      // j stays put, because b[j] may also cover the next range of a. Taking {[3,4],[8,12]} from
      // [0,10] leaves [0,2] and [5,7], then stops here.
      if (b[j].hi >= range.hi) break;
      lo = b[j].hi + 1;  // below range.hi, so no overflow
    }
  }
  return out;
}

std::vector<HilbertRange> merge_ranges(const std::vector<HilbertRange>& a,
                                       const std::vector<HilbertRange>& b) {
  std::vector<HilbertRange> all;
  all.reserve(a.size() + b.size());
  all.insert(all.end(), a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  sort_ranges(all);
  join_sorted(all);
  return all;
}

std::optional<std::vector<HilbertRange>> join_checked_ranges(std::vector<HilbertRange> ranges,
                                                             uint64_t last) {
  sort_ranges(ranges);
  // Checked before joining, which could hide a malformed range: [5,2] would vanish into [1,6].
  for (const HilbertRange& r : ranges) {
    if (r.lo > r.hi || r.hi > last) return std::nullopt;
  }
  join_sorted(ranges);
  return ranges;
}

}  // namespace zorvial::engine
