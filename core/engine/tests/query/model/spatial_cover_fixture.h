// Checks shared by the tests of the spatial covers: whether a range list holds an index, the
// joined form of a list, and whether a geometry posting lies in a geometry cover.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/ring_ranges.h"

namespace zorvial::engine::testing {

inline bool covers(const std::vector<HilbertRange>& ranges, uint64_t position) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const HilbertRange& r) { return r.lo <= position && position <= r.hi; });
}

// Ordered, every range well formed, no two overlapping or touching.
inline void expect_sorted_disjoint(const std::vector<HilbertRange>& ranges) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].lo, ranges[i].hi);
    if (i > 0) {
      EXPECT_GT(ranges[i].lo, ranges[i - 1].hi + 1);
    }
  }
}

// Whether the cover holds the posting's cell at the posting's level (key: '|' ord(index)
// level hilbert ord(entity); REQUIRES: an index id below 128, so ord(index) is two bytes).
inline bool cover_holds_cell(const GeometryCover& cover, const GeometryCell& cell) {
  uint8_t level = cell.key[3];
  uint64_t h = (uint64_t{cell.key[4]} << 24) | (uint64_t{cell.key[5]} << 16) |
               (uint64_t{cell.key[6]} << 8) | cell.key[7];
  return std::any_of(cover.ranges.begin(), cover.ranges.end(), [&](const CellRange& r) {
    return r.level == level && r.range.lo <= h && h <= r.range.hi;
  });
}

}  // namespace zorvial::engine::testing
