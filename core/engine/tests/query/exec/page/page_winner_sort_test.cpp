/*
 * Checks that sort_winner_positions reorders a list of indexes into a page by the entity each
 * index names, collection first and then sequence, while the page itself stays in rank order. The
 * tests build a page with page_of, sort positions over it and read the entities back through the
 * sorted positions. An index at or past the end of the page must panic.
 */
#include "core/engine/src/query/exec/page/page_winner_sort.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace page_winner_sort_test {

std::vector<Winner> page_of(std::vector<std::pair<uint32_t, uint64_t>> entities) {
  std::vector<Winner> page;
  double score = 0;
  for (auto [collection, sequence] : entities) {
    Winner w;
    w.key.kind = RankKey::Kind::Distance;
    // The post-increment gives the first winner 0, so key.number equals the winner's index in the
    // page. The first test relies on this to see that no winner moved.
    w.key.number = score++;
    w.collection = CollectionId{collection};
    w.sequence = sequence;
    page.push_back(w);
  }
  return page;
}

TEST(PageWinnerSortTest, PositionsComeOutInEntityOrderAndTheWinnersStay) {
  // Entity {1, 9} stands at positions 1 and 5. The expectation compares entities rather than
  // positions, so either order of the two passes.
  const std::vector<Winner> page =
      page_of({{2, 5}, {1, 9}, {2, 1}, {1, 3}, {3, 0}, {1, 9}, {2, UINT64_MAX}, {1, 4}});
  std::vector<uint64_t> positions = {0, 1, 2, 3, 4, 5, 6, 7};
  sort_winner_positions(positions, page);
  std::vector<std::pair<uint32_t, uint64_t>> read;
  for (uint64_t position : positions)
    read.emplace_back(page[position].collection.value, page[position].sequence);
  EXPECT_EQ(read, (std::vector<std::pair<uint32_t, uint64_t>>{
                      {1, 3}, {1, 4}, {1, 9}, {1, 9}, {2, 1}, {2, 5}, {2, UINT64_MAX}, {3, 0}}));
  // The page order is untouched: each winner keeps its rank.
  for (size_t rank = 0; rank < page.size(); ++rank)
    EXPECT_EQ(page[rank].key.number, static_cast<double>(rank));

  std::vector<uint64_t> some = {7, 0};  // a subset of the page, as for winners without rows
  // Position 7 names {1, 4} and position 0 names {2, 5}, so the list is already in entity order.
  // Sorting by the index values would give {0, 7} and fail.
  sort_winner_positions(some, page);
  EXPECT_EQ(some, (std::vector<uint64_t>{7, 0}));
}

TEST(PageWinnerSortTest, FewerThanTwoPositionsStayAndAPositionPastThePageIsAPanic) {
  const std::vector<Winner> page = page_of({{2, 5}, {1, 1}});
  std::vector<uint64_t> none;
  sort_winner_positions(none, page);
  EXPECT_TRUE(none.empty());
  std::vector<uint64_t> one = {1};
  sort_winner_positions(one, page);
  EXPECT_EQ(one, std::vector<uint64_t>{1});

  std::vector<uint64_t> past = {0, 2};
  EXPECT_THROW(sort_winner_positions(past, page), kernel::Panic);
  // A single position needs no comparison, yet it must still be checked against the page of two.
  std::vector<uint64_t> lone_past = {2};
  EXPECT_THROW(sort_winner_positions(lone_past, page), kernel::Panic);
}

}  // namespace page_winner_sort_test
}  // namespace zorvial::engine::testing
