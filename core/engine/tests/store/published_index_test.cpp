#include "core/engine/src/store/published_index.h"

#include <gtest/gtest.h>

#include <random>

namespace zorvial::engine::testing {
namespace published_index_test {

void expect_view(const PublishedWalIndex& view, const WalIndex& model, uint32_t pages) {
  EXPECT_EQ(view.size(), model.size());
  for (uint32_t page = 0; page < pages; ++page) {
    auto it = model.find(page);
    auto found = view.find(page);
    ASSERT_EQ(found.has_value(), it != model.end()) << "page " << page;
    if (found) {
      EXPECT_EQ(*found, it->second) << "page " << page;
    }
  }
}

// Publications of random transactions (small ones, and now and then one that touches many
// pages, so the delta is folded into the base at times) agree with a copy of the writer's
// index at every step, and every view stays as it was when later views are built.
TEST(PublishedWalIndex, EveryViewEqualsTheIndexItPublished) {
  std::mt19937 rng(7);
  constexpr uint32_t kPages = 3000;
  WalIndex index;
  auto view = std::make_shared<const PublishedWalIndex>();
  std::vector<std::pair<SharedPublishedIndex, WalIndex>> kept;
  uint32_t offset = 0;
  for (int tx = 0; tx < 600; ++tx) {
    std::vector<uint32_t> logged;
    int writes = tx % 50 == 0 ? 900 : 1 + int(rng() % 6);
    for (int w = 0; w < writes; ++w) {
      uint32_t page = rng() % kPages;
      index[page] = WalIndexEntry{offset += 4144, uint32_t(rng())};
      logged.push_back(page);
    }
    view = view->with(index, logged);
    if (tx % 97 == 0) kept.emplace_back(view, index);
    if (tx % 37 == 0) expect_view(*view, index, kPages);
  }
  expect_view(*view, index, kPages);
  for (const auto& [old_view, old_index] : kept) expect_view(*old_view, old_index, kPages);
  EXPECT_EQ(PublishedWalIndex::of(index)->size(), index.size());
  expect_view(*PublishedWalIndex::of(index), index, kPages);
}

}  // namespace published_index_test
}  // namespace zorvial::engine::testing
