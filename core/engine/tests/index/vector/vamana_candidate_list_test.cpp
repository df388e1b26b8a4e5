// The candidate list on every scan path against the list the search's definition keeps: a
// vector sorted by binary-search insertion and cut to the bound, expanded from its first open
// entry. Random offers (tied distances, infinities, and in some runs NaN) mixed with
// expansions, over bounds around the eight-wide blocks and past the unordered limit.
#include "core/engine/src/index/vector/vamana_candidate_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zorvial::engine {
namespace vamana_candidate_list_test {

struct ReferenceEntry {
  uint64_t node = 0;
  double distance = 0;
  bool expanded = false;
  bool has_distance = false;
};

// The list as the search defines it.
class ReferenceList {
 public:
  explicit ReferenceList(size_t bound) : bound_(bound) {}
  void offer(uint64_t node, double distance, bool has_distance) {
    const auto before = [&](const ReferenceEntry& e) {
      return e.distance < distance || (e.distance == distance && e.node < node);
    };
    auto position = std::ranges::partition_point(entries_, before);
    entries_.insert(position, ReferenceEntry{node, distance, false, has_distance});
    if (entries_.size() > bound_) entries_.pop_back();
  }
  std::optional<uint64_t> expand() {
    for (ReferenceEntry& e : entries_)
      if (!e.expanded) {
        e.expanded = true;
        return e.node;
      }
    return std::nullopt;
  }
  uint64_t nearest_open() const {
    for (const ReferenceEntry& e : entries_)
      if (!e.expanded) return e.node;
    return 0;
  }
  const std::vector<ReferenceEntry>& entries() const { return entries_; }

 private:
  size_t bound_;
  std::vector<ReferenceEntry> entries_;
};

void expect_same(const VamanaCandidateList& list, const ReferenceList& reference) {
  const std::vector<VamanaCandidateList::Entry> got = list.in_order();
  ASSERT_EQ(got.size(), reference.entries().size());
  ASSERT_EQ(list.size(), got.size());
  for (size_t at = 0; at < got.size(); ++at) {
    const ReferenceEntry& want = reference.entries()[at];
    EXPECT_EQ(got[at].node, want.node) << at;
    EXPECT_EQ(std::bit_cast<uint64_t>(got[at].distance), std::bit_cast<uint64_t>(want.distance))
        << at;
    EXPECT_EQ(got[at].has_distance, want.has_distance) << at;
  }
}

TEST(VamanaCandidateList, AnswersAsTheSortedListOnEveryPath) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (SumsPath path : available_sums_paths()) {
    std::mt19937_64 rng(52);
    for (size_t bound : {0, 1, 2, 7, 8, 9, 16, 17, 100, 160, 1024, 1025}) {
      for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(::testing::Message()
                     << "path " << int(path) << " bound " << bound << " run " << run);
        const bool with_nan = run % 4 == 3;
        // A few distinct values make ties common; the others are spread.
        const bool tied = run % 2 == 0;
        VamanaCandidateList list(bound, path);
        ReferenceList reference(bound);
        std::vector<uint64_t> nodes(3 * bound + 40);
        for (size_t at = 0; at < nodes.size(); ++at) nodes[at] = at + 1;
        std::ranges::shuffle(nodes, rng);
        for (uint64_t node : nodes) {
          double distance = tied ? double(rng() % 6) * 0.25 : double(rng() % 100000) / 7.0;
          bool has_distance = true;
          if (rng() % 29 == 0) {
            distance = inf;
            has_distance = false;
          } else if (rng() % 31 == 0) {
            distance = inf;
          } else if (rng() % 37 == 0) {
            distance = -distance - 1.0;
          } else if (with_nan && rng() % 41 == 0) {
            distance = nan;
          }
          list.offer(node, distance, has_distance);
          reference.offer(node, distance, has_distance);
          if (rng() % 3 == 0) {
            ASSERT_EQ(list.nearest_open().node, reference.nearest_open());
            ASSERT_EQ(list.expand_nearest_open(), reference.expand());
          }
        }
        expect_same(list, reference);
        // Expanding to the end: every entry in list order, then none.
        while (true) {
          ASSERT_EQ(list.nearest_open().node, reference.nearest_open());
          const std::optional<uint64_t> want = reference.expand();
          ASSERT_EQ(list.expand_nearest_open(), want);
          if (!want) break;
        }
        EXPECT_EQ(list.nearest_open().node, 0u);
      }
    }
  }
}

}  // namespace vamana_candidate_list_test
}  // namespace zorvial::engine
