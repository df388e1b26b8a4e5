/*
 * Checks the container that collects a ranked query's winners, and the free functions that sort
 * and split arrays of them. Winners begins as a plain list in push order, and peek_worst turns it
 * into a heap whose root is the worst winner, after which pop_worst can remove that root. push
 * appends without a bound, while push_bounded holds at most limit winners and reports whether the
 * offer was taken. The tests therefore check both the kept set and the shape of the array.
 */
#include "core/engine/src/query/exec/rank/winners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace winners_test {

// The direction is stored in the winner because expect_heap compares two winners without passing
// one. It has to agree with the flag given to sort_by_rank for the same winners.
Winner scored(double score, uint64_t sequence = 1, uint32_t collection = 1,
              bool descending = false) {
  Winner w;
  w.key.kind = RankKey::Kind::Distance;
  w.key.number = score;
  w.sequence = sequence;
  w.collection = CollectionId{collection};
  w.descending = descending;
  return w;
}

std::vector<uint64_t> sequences(const std::vector<Winner>& winners) {
  std::vector<uint64_t> out;
  for (const Winner& w : winners) out.push_back(w.sequence);
  return out;
}

// Takes a copy, since a heap array is not in rank order and sorting it in place would disturb the
// winners under test.
std::vector<double> scores(std::vector<Winner> winners, bool descending = false) {
  sort_by_rank(winners, descending);
  std::vector<double> out;
  for (const Winner& w : winners) out.push_back(w.key.number);
  return out;
}

// No element of a heap-mode array ranks after its parent.
void expect_heap(const Winners& winners) {
  ASSERT_EQ(winners.mode, Winners::Mode::Heap);
  // Starts at 1 because the root has no parent; positions 1 and 2 have parent 0, positions 3 and 4
  // have parent 1.
  for (size_t i = 1; i < winners.items.size(); ++i)
    EXPECT_TRUE(RankKey::cmp(winners.items[i], winners.items[(i - 1) / 2]) <= 0)
        << "position " << i;
}

TEST(WinnersTest, AListKeepsPushOrderAndReservesItsExpectedCountOnce) {
  Winners winners;
  winners.push(5, scored(3, 1));
  EXPECT_EQ(winners.items.capacity(), 5u);
  // The expected count matters at the first push alone: 99 here must not grow the array past 5.
  for (uint64_t sequence = 2; sequence <= 5; ++sequence) winners.push(99, scored(1, sequence));
  EXPECT_EQ(winners.items.capacity(), 5u);  // filled to its expected size with one allocation
  EXPECT_EQ(sequences(winners.items), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(winners.mode, Winners::Mode::List);

  Winners unreserved;
  unreserved.push(0, scored(1));
  EXPECT_EQ(unreserved.items.size(), 1u);
}

// A caller's batch size is its own choice; reserving all of it at the first push would abort
// the process for a large one.
TEST(WinnersTest, TheFirstReservationIsCappedWhateverTheExpectedCount) {
  for (uint64_t expected : {kWinnerReserveCap + 1, uint64_t{1} << 40, UINT64_MAX}) {
    Winners winners;
    winners.push(expected, scored(1));
    EXPECT_EQ(winners.items.capacity(), kWinnerReserveCap) << expected;
    EXPECT_EQ(winners.items.size(), 1u);
  }
}

TEST(WinnersTest, PeekAndPopOnEmptyAndListWinners) {
  Winners empty;
  // Peeking returns null here but still switches the mode, so the next check sees a heap although
  // nothing was pushed.
  EXPECT_EQ(empty.peek_worst(), nullptr);
  EXPECT_EQ(empty.mode, Winners::Mode::Heap);
  empty.pop_worst();
  EXPECT_TRUE(empty.empty());

  Winners list;
  list.push(2, scored(1, 1));
  list.push(2, scored(2, 2));
  list.pop_worst();  // a list is left alone
  EXPECT_EQ(sequences(list.items), (std::vector<uint64_t>{1, 2}));
  // This peek makes the list a heap, which is why the pops below remove winners while the one
  // above did not. The third of them meets an empty heap and does nothing.
  ASSERT_NE(list.peek_worst(), nullptr);
  EXPECT_EQ(list.peek_worst()->sequence, 2u);
  list.pop_worst();
  list.pop_worst();
  list.pop_worst();
  EXPECT_TRUE(list.empty());
}

TEST(WinnersTest, AnEqualWinnerPushedLaterStaysBelowTheEarlierOne) {
  Winners winners;
  EXPECT_EQ(winners.peek_worst(), nullptr);
  // Key, sequence and collection are all equal, so the address of the edge document is the one way
  // to tell the two apart. It is read before the move takes the pointer away.
  Winner first = scored(4, 7), second = scored(4, 7);
  first.edge_document = std::make_shared<const JsonValue>();
  second.edge_document = std::make_shared<const JsonValue>();
  const JsonValue* first_document = first.edge_document.get();
  winners.push(0, std::move(first));
  winners.push(0, std::move(second));
  EXPECT_EQ(winners.items[0].edge_document.get(), first_document);
  expect_heap(winners);
}

TEST(WinnersTest, BoundedPushKeepsTheBestStrictly) {
  struct Case {
    uint64_t limit;
    std::vector<double> offered;
    bool descending;
    std::vector<double> kept;
  };
  const Case cases[] = {
      {3, {5, 1, 4, 2, 3}, false, {1, 2, 3}},
      {2, {3, 1, 2}, false, {1, 2}},
      {2, {3, 1, 2}, true, {3, 2}},
      {0, {1, 2}, false, {}},
      {4, {2, 1}, false, {1, 2}},
      {2, {NAN, 1, -0.0, 0.0}, false, {-0.0, 0.0}},
  };
  // With limit 2 and offers NAN, 1, -0.0, 0.0, the first two fill the array, -0.0 displaces NAN
  // and 0.0 displaces 1.
  for (const Case& c : cases) {
    Winners winners;
    uint64_t sequence = 0;
    for (double score : c.offered)
      winners.push_bounded(c.limit, c.limit, scored(score, ++sequence, 1, c.descending));
    const std::vector<double> kept = scores(winners.items, c.descending);
    ASSERT_EQ(kept.size(), c.kept.size()) << c.limit;
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i], c.kept[i]) << c.limit << " " << i;
      // -0.0 == 0.0 holds, so the sign bit is needed to see which zero stands first.
      EXPECT_EQ(std::signbit(kept[i]), std::signbit(c.kept[i])) << c.limit << " " << i;
    }
  }
}

TEST(WinnersTest, AnEqualKeyDisplacesTheWorstOnlyWithASmallerEntity) {
  Winners winners;
  // The collection is compared before the sequence: against (3, 5), the offer (4, 1) loses despite
  // its smaller sequence and (2, 9) wins despite its larger one. An identical entity is refused as
  // well.
  EXPECT_TRUE(winners.push_bounded(1, 1, scored(2, 5, 3)));
  EXPECT_FALSE(winners.push_bounded(1, 1, scored(2, 6, 3)));
  EXPECT_FALSE(winners.push_bounded(1, 1, scored(2, 5, 3)));
  EXPECT_FALSE(winners.push_bounded(1, 1, scored(2, 1, 4)));
  EXPECT_TRUE(winners.push_bounded(1, 1, scored(2, 9, 2)));
  ASSERT_EQ(winners.size(), 1u);
  EXPECT_EQ(winners.items[0].collection, CollectionId{2});
  EXPECT_EQ(winners.items[0].sequence, 9u);
}

// Random offers against a model: the kept winners are the `limit` best of all offered, and the
// array stays a heap after every operation once it is one.
TEST(WinnersTest, BoundedPushMatchesTheBestOfEverythingOffered) {
  std::mt19937_64 random(29);
  // Few distinct values and entities make ties and exact duplicates frequent.
  const double values[] = {-1.0, -0.0, 0.0, 0.5, 2.0, NAN, -NAN, INFINITY};
  for (int round = 0; round < 200; ++round) {
    const uint64_t limit = 1 + random() % 12;
    const bool descending = random() % 2;
    Winners winners;
    std::vector<Winner> offered;
    const size_t count = random() % 60;
    for (size_t i = 0; i < count; ++i) {
      Winner w = scored(values[random() % 8], random() % 20, 1 + random() % 2, descending);
      if (random() % 6 == 0) w.key.kind = RankKey::Kind::Missing;
      // The model takes its copy first because the push below moves from w.
      offered.push_back(w);
      winners.push_bounded(limit, limit + 1, std::move(w));
      if (winners.mode == Winners::Mode::Heap) expect_heap(winners);
      if (random() % 10 == 0) {
        winners.peek_worst();
        winners.pop_worst();
        ASSERT_NO_FATAL_FAILURE(expect_heap(winners));
        // The worst kept (the heap's root) left: the model restarts from what is kept.
        offered = winners.items;
      }
    }
    sort_by_rank(offered, descending);
    // The minimum keeps a short offer list from being padded with default winners.
    offered.resize(std::min<size_t>(offered.size(), limit));
    std::vector<Winner> kept = winners.items;
    sort_by_rank(kept, descending);
    ASSERT_EQ(kept.size(), offered.size()) << round;
    // Rank equivalence is compared instead of the scores, since a NaN score never equals itself.
    for (size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(compare_rank(kept[i], offered[i], descending), std::weak_ordering::equivalent)
          << round << " " << i;
  }
}

TEST(WinnersTest, SplitOffMovesTheTailInOrderIntoAnExactArray) {
  for (uint64_t at : {0, 2, 5}) {
    std::vector<Winner> items;
    for (uint64_t sequence = 1; sequence <= 5; ++sequence) items.push_back(scored(1, sequence));
    // The spare capacity shows that the tail gets an array of its own size: splitting at 0 must
    // give capacity 5, not 16.
    items.reserve(16);
    std::vector<Winner> tail = split_off(items, at);
    EXPECT_EQ(items.size(), at);
    EXPECT_EQ(tail.size(), 5 - at);
    EXPECT_EQ(tail.capacity(), 5 - at);
    std::vector<uint64_t> all = sequences(items);
    for (uint64_t sequence : sequences(tail)) all.push_back(sequence);
    EXPECT_EQ(all, (std::vector<uint64_t>{1, 2, 3, 4, 5})) << at;
  }
  std::vector<Winner> three(3);
  // Splitting at the size itself is allowed, as 5 of 5 above; one past it panics and leaves the
  // array whole.
  EXPECT_THROW(split_off(three, 4), kernel::Panic);
  EXPECT_EQ(three.size(), 3u);
}

TEST(WinnersTest, ADescendingSortListsTheHighestScoreFirstAndTiesByEntity) {
  std::vector<Winner> page = {scored(1, 4, 1, true), scored(9, 2, 2, true), scored(5, 3, 1, true),
                              scored(9, 8, 1, true), scored(9, 1, 2, true)};
  // Descending reverses the scores but not the ties: the three nines come as (1, 8), (2, 1), (2,
  // 2) by collection and sequence.
  sort_by_rank(page, true);
  EXPECT_EQ(sequences(page), (std::vector<uint64_t>{8, 1, 2, 3, 4}));
}

}  // namespace winners_test
}  // namespace zorvial::engine::testing
