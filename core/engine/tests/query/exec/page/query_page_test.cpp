/*
 * Checks how finish_page turns the winners of one page into a QueryPage and advances the paging
 * state kept in the query: the resume key and the count of rows output. The fixture's finish runs
 * one page against a shared query_, so consecutive calls in a test act as consecutive pages. The
 * last test runs the whole loop of selecting, sorting, cutting and finishing, and compares the
 * joined pages with one full sort.
 */
#include "core/engine/src/query/exec/page/query_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/engine/src/query/exec/page/page_row.h"
#include "core/engine/src/query/exec/rank/winners.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine::testing {
namespace query_page_test {

Winner ranked(RankKey key, uint64_t sequence, uint32_t collection = 1, bool descending = false) {
  Winner w;
  w.key = std::move(key);
  w.sequence = sequence;
  w.collection = CollectionId{collection};
  w.descending = descending;
  return w;
}
RankKey scalar_key(std::vector<uint8_t> bytes) {
  RankKey key;
  key.kind = RankKey::Kind::Scalar;
  key.bytes = std::move(bytes);
  return key;
}
RankKey score_key(double score) {
  RankKey key;
  key.kind = RankKey::Kind::Distance;
  key.number = score;
  return key;
}

// One row per winner, as page assembly makes them.
std::vector<PageRow> rows_of(std::span<const Winner> winners) {
  std::vector<PageRow> rows(winners.size());
  for (size_t i = 0; i < winners.size(); ++i) {
    rows[i].sequence = winners[i].sequence;
    rows[i].collection = winners[i].collection;
  }
  return rows;
}

class QueryPageTest : public ::testing::Test {
 protected:
  // The membership value 3 comes back in page.driver, which the resume key test compares.
  QueryPageTest() { query_.driver = DriverPlan{DriverPlan::Membership{3}}; }

  QueryPage finish(std::vector<Winner> winners, bool more,
                   std::optional<ApproximationReport> approximation = std::nullopt) {
    QueryWork work;
    work.candidates = winners.size();
    auto page = finish_page(query_, rows_of(winners), winners, more, approximation, work);
    EXPECT_TRUE(page.has_value());
    // EXPECT_TRUE does not stop the test, so a failed result is replaced by an empty page instead
    // of being dereferenced.
    return page ? std::move(*page) : QueryPage{};
  }

  PreparedQuery query_;
};

TEST_F(QueryPageTest, AnEmptyPageKeepsTheStateAndIsDoneUnlessMoreIsKnown) {
  QueryPage page = finish({}, false);
  EXPECT_TRUE(page.done);
  EXPECT_FALSE(query_.page.resume.has_value());
  EXPECT_EQ(query_.page.rows_output, 0u);
  EXPECT_FALSE(finish({}, true).done);

  // Book one row first, so that the empty page after it has a resume key and a count it could
  // wrongly overwrite.
  finish({ranked(score_key(2.5), 4)}, true);
  finish({}, true);
  ASSERT_TRUE(query_.page.resume.has_value());
  EXPECT_EQ(query_.page.resume->key.number, 2.5);
  EXPECT_EQ(query_.page.resume->sequence, 4u);
  EXPECT_EQ(query_.page.rows_output, 1u);
}

TEST_F(QueryPageTest, TheResumeKeyIsAnOwnedCopyOfTheLastWinner) {
  // The last winner differs from the first in key bytes, sequence and collection, so a resume key
  // taken from the wrong winner shows in each check.
  std::vector<Winner> winners = {ranked(scalar_key({1}), 8), ranked(scalar_key({7, 7, 7}), 2, 5)};
  ApproximationReport report{ApproximationReport::Algorithm::VamanaGraphV1, 64, 310, 64};
  QueryPage page =
      finish_page(query_, rows_of(winners), winners, true, report, QueryWork{}).value();
  // Clearing destroys the key bytes held by the winners, so the resume key can only be read
  // afterwards if it has its own storage.
  winners.clear();  // the page's winners are released
  ASSERT_TRUE(query_.page.resume.has_value());
  EXPECT_EQ(query_.page.resume->key.kind, RankKey::Kind::Scalar);
  EXPECT_EQ(query_.page.resume->key.bytes, (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(query_.page.resume->sequence, 2u);
  EXPECT_EQ(query_.page.resume->collection, CollectionId{5});
  EXPECT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.rows[1].sequence, 2u);
  EXPECT_EQ(page.driver, (CandidateDriver{CandidateDriverKind::Membership, false, 3}));
  EXPECT_EQ(page.approximation, report);
  EXPECT_EQ(approximation_text(report),
            "approximation: VamanaGraphV1, ef=64, examined=310, reranked=64\n");
  EXPECT_FALSE(page.done);
}

TEST_F(QueryPageTest, APageThatReachesTheRowLimitIsDoneEvenWithMoreWinners) {
  query_.limit = 10;
  uint64_t sequence = 0;
  std::vector<bool> done;
  while (done.empty() || !done.back()) {
    // With a limit of 10 the takes are 4, 4 and 2. The subtraction cannot wrap as long as
    // rows_output stays within the limit.
    const uint64_t take = std::min<uint64_t>(4, *query_.limit - query_.page.rows_output);
    std::vector<Winner> winners;
    for (uint64_t i = 0; i < take; ++i) winners.push_back(ranked(RankKey{}, ++sequence));
    QueryPage page = finish(std::move(winners), true);
    EXPECT_EQ(page.work.candidates, take);
    done.push_back(page.done);
    // Bounds the loop: if done were never reported, the test would stop here instead of running
    // on.
    ASSERT_LE(done.size(), 3u);
  }
  EXPECT_EQ(done, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(query_.page.rows_output, 10u);
  EXPECT_EQ(query_.page.resume->sequence, 10u);
}

TEST_F(QueryPageTest, TotalOutputOverflowLeavesThePageStateAsItWas) {
  finish({ranked(RankKey{}, 3)}, true);
  // Two more rows would need UINT64_MAX + 1. The failed call must leave both the count and the
  // resume key from sequence 3 in place.
  query_.page.rows_output = UINT64_MAX - 1;
  std::vector<Winner> winners = {ranked(RankKey{}, 4), ranked(RankKey{}, 5)};
  auto page = finish_page(query_, rows_of(winners), winners, true, std::nullopt, QueryWork{});
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(page.error().message(), "query total output overflow");
  EXPECT_EQ(query_.page.rows_output, UINT64_MAX - 1);
  EXPECT_EQ(query_.page.resume->sequence, 3u);
  // One row brings the total to exactly UINT64_MAX, which still fits, so the same state accepts
  // the shorter page.
  const std::span<const Winner> last_row(winners.data(), 1);
  auto fits = finish_page(query_, rows_of(last_row), last_row, false, std::nullopt, QueryWork{});
  ASSERT_TRUE(fits.has_value());
  EXPECT_TRUE(fits->done);
  EXPECT_EQ(query_.page.rows_output, UINT64_MAX);
}

// Random answers paged the way a ranking executor pages them: each page keeps the best
// take + 1 candidates strictly after the resume key, sorts them, books the first take and
// continues after the last. The pages, concatenated, are the whole answer in rank order.
TEST_F(QueryPageTest, PagesContinueStrictlyAfterTheResumeKeyWithNoRowTwiceOrSkipped) {
  std::mt19937_64 random(11);
  // Five scores over up to 599 rows force many ties, so paging has to continue correctly inside a
  // run of equal scores. Signed zeros and NAN cover values that plain floating-point comparison
  // does not order.
  const double scores[] = {-1.0, -0.0, 0.0, 3.0, NAN};
  for (int round = 0; round < 30; ++round) {
    const bool descending = round % 2;
    std::vector<Winner> answer;
    const size_t count = random() % 600;
    for (uint64_t sequence = 1; sequence <= count; ++sequence) {
      RankKey key = score_key(scores[random() % 5]);
      // Only the kind changes; the number drawn before stays in the key, so Missing keys carry
      // differing numbers.
      if (random() % 7 == 0) key.kind = RankKey::Kind::Missing;
      // Sequences are unique within an answer, so collection and sequence identify a row even
      // where keys tie.
      answer.push_back(ranked(key, sequence, 1 + random() % 3, descending));
    }
    std::shuffle(answer.begin(), answer.end(), random);
    std::vector<Winner> whole = answer;
    // The expected order comes from a single sort of the full answer, while the pages below are
    // selected from the shuffled one.
    sort_by_rank(whole, descending);

    for (uint64_t take : {1, 7, 256}) {
      PreparedQuery query;
      std::vector<Winner> concatenated;
      // An empty answer still runs once and ends with an empty page that is done.
      for (bool done = false; !done;) {
        // Each page scans the full answer again; only the resume key in the query carries progress
        // from one page to the next.
        Winners winners;
        for (const Winner& candidate : answer)
          if (!query.page.resume || ranks_after_resume(candidate, *query.page.resume))
            winners.push_bounded(take + 1, take + 1, candidate);
        sort_by_rank(winners.items, descending);
        // The extra candidate tells whether another page is needed. With 14 rows and take 7, the
        // first page collects 8 and cuts one, and the second collects 7 and is the last, so no
        // empty page follows.
        const bool more = winners.size() > take;
        // The cut must come after the sort, so that the row dropped is the worst ranked, and
        // before finish_page, so that the resume key is the last row actually returned.
        if (more) split_off(winners.items, take);
        auto page = finish_page(query, rows_of(winners.items), winners.items, more, std::nullopt,
                                QueryWork{});
        ASSERT_TRUE(page.has_value());
        done = page->done;
        // Moving the winners out is possible only after finish_page has read them.
        for (Winner& w : winners.items) concatenated.push_back(std::move(w));
        // Repeated rows would make the joined pages longer than the answer, so this also ends a
        // loop that stops advancing.
        ASSERT_LE(concatenated.size(), whole.size());
      }
      ASSERT_EQ(concatenated.size(), whole.size()) << round << " take " << take;
      for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(std::pair(concatenated[i].collection, concatenated[i].sequence),
                  std::pair(whole[i].collection, whole[i].sequence))
            << round << " take " << take << " row " << i;
      EXPECT_EQ(query.page.rows_output, whole.size());
    }
  }
}

}  // namespace query_page_test
}  // namespace zorvial::engine::testing
