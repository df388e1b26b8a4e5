// The BM25 score bound and the ranked walk that drops candidates by it: the bound never falls
// below a score, and pages of BM25 orders over random corpora and queries (ties among them)
// hold the rows, their order and their scores to the bit that exhaustive scoring gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/tests/query/exec/run/query_path_fixture.h"

namespace zorvial::engine::testing {
namespace bm25_bound_test {

TEST(Bm25ScoreBound, NeverFallsBelowTheScoreOfAnyLength) {
  std::mt19937_64 random(20261229);
  for (int trial = 0; trial < 200000; ++trial) {
    const size_t terms = 1 + random() % 8;
    std::vector<uint32_t> slots(terms);
    std::vector<double> idfs(terms);
    std::vector<uint32_t> held;
    std::vector<double> held_idfs;
    uint32_t longest = 0;
    const uint64_t n = 1 + random() % 1000000;
    for (size_t t = 0; t < terms; ++t) {
      idfs[t] = *bm25_idf(n, random() % (n + 1));
      if (random() % 3 == 0) continue;
      // Mostly small frequencies, some large ones.
      slots[t] = random() % 4 == 0 ? 1 + uint32_t(random() % 100000) : 1 + uint32_t(random() % 5);
      longest = std::max(longest, slots[t]);
      held.push_back(slots[t]);
      held_idfs.push_back(idfs[t]);
    }
    const double avgdl = double(1 + random() % 100000) / double(1 + random() % 100);
    const double bound = bm25_score_bound(slots, idfs, avgdl);
    if (held.empty()) {
      EXPECT_EQ(bound, 0.0);
      continue;
    }
    // The document's length is the largest frequency or more, near it or far above it.
    const uint32_t extra = random() % 2 ? uint32_t(random() % 4) : uint32_t(random() % 1000000);
    const uint32_t dl = longest + std::min(extra, std::numeric_limits<uint32_t>::max() - longest);
    const double score = *bm25_score(dl, held, held_idfs, avgdl);
    ASSERT_GE(bound, score) << "trial " << trial << ", dl " << dl << ", avgdl " << avgdl;
    // At the shortest length the bound is the score with its margin.
    if (extra == 0) {
      EXPECT_LE(bound, score * (1 + 0x1p-19)) << "trial " << trial;
    }
  }
}

TEST(Bm25ScoreBound, IsUnboundedWithoutAPositiveAverageOrMatchingLists) {
  const uint32_t frequencies[] = {1, 2};
  const double idfs[] = {0.5, 1.5};
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(bm25_score_bound(frequencies, idfs, 0.0), inf);
  EXPECT_EQ(bm25_score_bound(frequencies, idfs, std::nan("")), inf);
  EXPECT_EQ(bm25_score_bound(frequencies, std::span<const double>(idfs, 1), 3.0), inf);
  const double negative[] = {0.5, -1.0};
  EXPECT_EQ(bm25_score_bound(frequencies, negative, 3.0), inf);
  const uint32_t none[] = {0, 0};
  EXPECT_EQ(bm25_score_bound(none, negative, 3.0), 0.0);
}

class Bm25PruningTest : public QueryPathFixture, public ::testing::WithParamInterface<int> {
 protected:
  // The rows (sequences) and scores of every page of `spec` in pages of `page_size`, with the
  // text_postings all pages charged.
  struct Paged {
    std::vector<uint64_t> sequences;
    std::vector<double> scores;
    uint64_t text_postings = 0;
    uint64_t candidates = 0;
  };
  Paged paged(const QuerySpec& spec, uint64_t page_size) {
    Paged out;
    auto query = prepare(spec);
    EXPECT_TRUE(query);
    if (!query) return out;
    auto pages = all_pages(*query, page_size);
    EXPECT_TRUE(pages) << pages.error().to_error().display();
    if (!pages) return out;
    for (const QueryPage& page : *pages) {
      out.text_postings += page.work.text_postings;
      out.candidates += page.work.candidates;
      for (const PageRow& row : page.rows) {
        out.sequences.push_back(row.sequence);
        out.scores.push_back(row.order_value.number);
      }
    }
    return out;
  }
};

// Many corpora of six words (so many rows score alike), queries of one to four distinct words
// under Any and All, ranked by a BM25 order or by a score that is one BM25 leaf, driven by their
// own text filter or by the order alone, each limit and page size: the rows, their order and
// the scores' bits are the exhaustive answer's.
TEST_P(Bm25PruningTest, PagesEqualExhaustiveScoringToTheBit) {
  const uint64_t seed = 7000 + uint64_t(GetParam());
  fill(seed, 30 + int(seed * 37 % 130));
  std::mt19937_64 random(seed + 1);
  for (int number = 0; number < 24; ++number) {
    std::vector<std::string> pool(std::begin(kRowWords), std::end(kRowWords));
    std::shuffle(pool.begin(), pool.end(), random);
    // The words in ascending byte order, as the query resolves them: the score sums its terms
    // in that order, and so does the reference.
    const size_t words = 1 + random() % 4;
    std::sort(pool.begin(), pool.begin() + ptrdiff_t(words));
    std::string text;
    for (size_t w = 0; w < words; ++w) text += (w ? " " : "") + pool[w];
    const TextMode mode = random() % 3 == 0 ? TextMode::All : TextMode::Any;
    std::vector<FilterSpec> filters;
    if (random() % 4 != 0) filters.push_back(FilterSpec::text(model_.body_idx, text, mode));
    const uint64_t limits[] = {1, 2, 3, 5, 10, 17};
    std::optional<uint64_t> limit;
    if (random() % 6 != 0) limit = limits[random() % std::size(limits)];
    // A BM25 order, or a score expression that is one BM25 leaf (0 where a row lacks the terms).
    const bool leaf = random() % 2 == 0;
    ScoreExpr expression;
    expression.kind = ScoreExpr::Kind::TextMatchScore;
    expression.text.index = model_.body_idx;
    expression.text.flags = static_cast<uint8_t>(mode);
    expression.query_text = text;
    const OrderSpec order = leaf ? OrderSpec{OrderSpec::Score{expression, 1}}
                                 : OrderSpec{OrderSpec::Bm25{model_.body_idx, text, mode}};
    const QuerySpec spec = rows_spec(filters, order, limit);
    // The exhaustive answer: every admitted row scored, best first, ties by ascending entity.
    std::vector<std::pair<double, uint64_t>> ranked;
    for (const RowModel& row : model_.rows) {
      if (!filters.empty() && !filter_passes(model_, filters[0], row, nullptr)) continue;
      const auto score = reference_bm25(model_, OrderSpec::Bm25{model_.body_idx, text, mode}, row);
      if (score || leaf) ranked.push_back({score.value_or(0.0), row.entity.sequence});
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (limit && ranked.size() > *limit) ranked.resize(*limit);
    std::vector<uint64_t> expected;
    for (const auto& [score, sequence] : ranked) expected.push_back(sequence);
    for (uint64_t page_size : {1, 4, 256}) {
      const Paged got = paged(spec, page_size);
      const std::string what = "seed " + std::to_string(seed) + ", query " +
                               std::to_string(number) + " '" + text + "' mode " +
                               std::to_string(int(mode)) + (leaf ? " as a score" : "") +
                               ", pages of " + std::to_string(page_size);
      ASSERT_EQ(got.sequences, expected) << what;
      for (size_t at = 0; at < expected.size(); ++at)
        EXPECT_EQ(std::bit_cast<uint64_t>(got.scores[at]),
                  std::bit_cast<uint64_t>(ranked[at].first))
            << what << ", row " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, Bm25PruningTest, ::testing::Range(0, 20));

// A top two over rows of a rare heavy word first and a common word after: once the rare rows
// fill the page, no row holding only the common word can reach them, and those rows are no
// candidates (their norms are not read), while the answer stays the exhaustive one.
TEST_F(Bm25PruningTest, RowsThatCannotReachTheWorstWinnerAreNotScored) {
  auto row_with = [&](std::string body) {
    RowModel row;
    row.key = "k" + std::to_string(1000 + model_.rows.size());
    row.body.state = Stored<std::string>::State::Value;
    row.body.value = std::move(body);
    put_row(std::move(row));
  };
  for (int n = 0; n < 3; ++n) row_with("fish fish fish");
  constexpr uint64_t kCommon = 60;
  for (uint64_t n = 0; n < kCommon; ++n) row_with("red blue");
  commit();
  const std::string text = "fish red";
  const std::vector<FilterSpec> filters{FilterSpec::text(model_.body_idx, text, TextMode::Any)};
  const QuerySpec spec =
      rows_spec(filters, {OrderSpec::Bm25{model_.body_idx, text, TextMode::Any}}, uint64_t{2});
  auto prepared = prepare(spec);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(paged(spec, 256).sequences, reference_answer(model_, spec, prepared->driver));
  // Each stream charges its postings and its end: 3 + 1 and 60 + 1, read whole. Once two rows
  // are kept, the common word's bound cannot reach the worse of them: only the rare word's
  // rows are candidates, each scored with one norm; without the bounds all 63 would be.
  const Paged got = paged(spec, 256);
  EXPECT_EQ(got.text_postings, (3 + 1) + (kCommon + 1) + 3);
  EXPECT_EQ(got.candidates, 3u);
  // The same through a score that is one BM25 leaf, as SQL's ORDER BY bm25(...) DESC plans.
  ScoreExpr expression;
  expression.kind = ScoreExpr::Kind::TextMatchScore;
  expression.text.index = model_.body_idx;
  expression.query_text = text;
  const QuerySpec scored = rows_spec(filters, {OrderSpec::Score{expression, 1}}, uint64_t{2});
  const Paged by_score = paged(scored, 256);
  EXPECT_EQ(by_score.sequences, got.sequences);
  EXPECT_EQ(by_score.scores, got.scores);
  EXPECT_EQ(by_score.candidates, 3u);
}

}  // namespace bm25_bound_test
}  // namespace zorvial::engine::testing
