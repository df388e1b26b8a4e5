#include "core/kernel/src/pool/page_map.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel {
namespace page_map_test {

// Checks the map against a model: every model entry is found with its frame, the sizes agree,
// and every candidate page the model lacks is absent.
void expect_matches(const PageMap& map, const std::unordered_map<uint32_t, uint32_t>& model,
                    const std::vector<uint32_t>& candidates) {
  ASSERT_EQ(map.size(), model.size());
  for (uint32_t page : candidates) {
    auto it = model.find(page);
    if (it == model.end()) {
      ASSERT_FALSE(map.contains(page)) << "page " << page;
    } else {
      ASSERT_EQ(map.find(page), it->second) << "page " << page;
    }
  }
}

// Random inserts and erases against a model, in maps small enough that probe runs collide,
// cross the end of the table and are cut by removals from their middle.
TEST(PageMapTest, AgreesWithAModelUnderRandomInsertsAndErases) {
  struct Case {
    uint64_t max_entries;
    uint32_t page_range;  // pages are drawn from [0, page_range) plus a few far ones
  };
  const Case cases[] = {{1, 4}, {3, 8}, {8, 24}, {16, 40}, {100, 300}};
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(::testing::Message() << "max " << c.max_entries << " seed " << seed);
      std::mt19937 rng(seed);
      std::vector<uint32_t> candidates;
      for (uint32_t p = 0; p < c.page_range; ++p) candidates.push_back(p);
      for (uint32_t p : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 12345678u}) candidates.push_back(p);
      PageMap map(c.max_entries);
      ASSERT_TRUE(map.ok());
      std::unordered_map<uint32_t, uint32_t> model;
      for (int step = 0; step < 400; ++step) {
        uint32_t page = candidates[rng() % candidates.size()];
        bool present = model.contains(page);
        if (!present && model.size() < c.max_entries && rng() % 3 != 0) {
          uint32_t frame = rng() % 1000;
          map.insert(page, frame);
          model.emplace(page, frame);
        } else {
          map.erase(page);  // a no-op when absent
          model.erase(page);
        }
        expect_matches(map, model, candidates);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(PageMapTest, FullMapAndDuplicatesAreRefused) {
  PageMap map(2);
  map.insert(7, 0);
  EXPECT_THROW(map.insert(7, 1), Panic);
  map.insert(9, 1);
  EXPECT_THROW(map.insert(11, 2), Panic);
  map.erase(7);
  map.insert(11, 2);
  EXPECT_EQ(map.find(11), 2u);
  EXPECT_EQ(map.find(9), 1u);
  EXPECT_FALSE(map.contains(7));
}

}  // namespace page_map_test
}  // namespace zorvial::kernel
