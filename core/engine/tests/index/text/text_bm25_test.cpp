// The corpus statistics record and the BM25 figures, to the last bit.
#include "core/engine/src/index/text/text_bm25.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace text_bm25_test {

using testing::corrupt;
using testing::ok;

constexpr const char* kCannotScore = "text corpus statistics cannot score postings";
constexpr const char* kBounds = "text posting/statistics scoring bounds";
constexpr const char* kNonFinite = "non-finite text score";

TEST(TextBm25, AverageDocumentLength) {
  EXPECT_EQ(ok(average_document_length(0, 0)), 1.0);
  EXPECT_EQ(ok(average_document_length(4, 10)), 2.5);
  EXPECT_EQ(ok(average_document_length(3, 10)), 10.0 / 3.0);
  EXPECT_TRUE(corrupt(average_document_length(0, 5), kCannotScore));
}

// Indexing only empty or token-free texts leaves documents with length 0 and no posting: the
// average is 0 and nothing is ever scored with it, so queries on such an index must not fail.
TEST(TextBm25, DocumentsWithoutTokensHaveAnAverageOfZero) {
  EXPECT_EQ(ok(average_document_length(5, 0)), 0.0);
  EXPECT_EQ(ok(average_document_length(1, 0)), 0.0);
}

TEST(TextBm25, InverseDocumentFrequency) {
  struct Case {
    uint64_t n, df;
    double idf;
  } cases[] = {
      {0, 0, 0.6931471805599453},
      {3, 1, 0.9808292530117263},
      {10, 10, 0.04652001563489291},
      {10, 3, 1.1451323043030026},
  };
  for (const Case& c : cases) EXPECT_EQ(ok(bm25_idf(c.n, c.df)), c.idf) << c.n << " " << c.df;
  EXPECT_EQ(ok(bm25_idf(0, 0)), std::log(2.0));
  EXPECT_TRUE(corrupt(bm25_idf(3, 4), "text document frequency exceeds the corpus"));
}

TEST(TextBm25, ScoreFigures) {
  std::vector<uint32_t> tf{2};
  std::vector<double> idf{0.9808292530117263};
  EXPECT_EQ(ok(bm25_score(4, tf, idf, 4.0)), 1.3486402228911236);
  // Two terms, avgdl 2.5, dl 7: norm 2.82, terms summed in list order.
  std::vector<uint32_t> two_tf{3, 1};
  std::vector<double> two_idf{0.9808292530117263, 1.1451323043030026};
  EXPECT_EQ(ok(bm25_score(7, two_tf, two_idf, 2.5)), 1.771780876163945);
  // A frequency equal to the length is accepted.
  EXPECT_GT(ok(bm25_score(2, tf, idf, 4.0)), 0.0);
}

TEST(TextBm25, ScoreRefusals) {
  std::vector<double> one_idf{0.9808292530117263};
  std::vector<uint32_t> above{5}, zero{0}, one{1};
  EXPECT_TRUE(corrupt(bm25_score(4, above, one_idf, 4.0), kBounds));
  EXPECT_TRUE(corrupt(bm25_score(4, zero, one_idf, 4.0), kBounds));
  EXPECT_TRUE(corrupt(bm25_score(0, one, one_idf, 4.0), kBounds));
  // A bad later term fails the whole score.
  std::vector<uint32_t> good_then_zero{1, 0};
  std::vector<double> two_idf{1.0, 1.0};
  EXPECT_TRUE(corrupt(bm25_score(4, good_then_zero, two_idf, 4.0), kBounds));

  std::vector<uint32_t> two_tf{1, 1};
  std::vector<double> three_idf{1.0, 1.0, 1.0};
  EXPECT_TRUE(corrupt(bm25_score(4, two_tf, three_idf, 4.0), kCannotScore));
  EXPECT_TRUE(corrupt(bm25_score(4, {}, {}, 4.0), kNonFinite));
  // avgdl 0 makes norm infinite, so every term adds 0.
  EXPECT_TRUE(corrupt(bm25_score(4, one, one_idf, 0.0), kNonFinite));
  std::vector<double> zero_idf{0.0, 0.0};
  EXPECT_TRUE(corrupt(bm25_score(4, two_tf, zero_idf, 4.0), kNonFinite));
  std::vector<double> infinite_idf{std::numeric_limits<double>::infinity()};
  EXPECT_TRUE(corrupt(bm25_score(4, one, infinite_idf, 4.0), kNonFinite));
}

class TextCorpusStatsRead : public testing::TextStoreFixture {};

TEST_F(TextCorpusStatsRead, ReadsTheRecordOfItsIndex) {
  EXPECT_TRUE(corrupt(read_text_corpus_stats(db(), IndexId{7}), "missing text corpus statistics"));
  put(index_tag_key(kTextCorpusStatsTag, IndexId{7}), encode_text_corpus_stats({4, 10}));
  put(index_tag_key(kTextCorpusStatsTag, IndexId{8}), std::vector<uint8_t>(15, 0));
  EXPECT_EQ(ok(read_text_corpus_stats(db(), IndexId{7})), (TextCorpusStats{4, 10}));
  EXPECT_TRUE(corrupt(read_text_corpus_stats(db(), IndexId{8}), "text corpus statistics length"));
  EXPECT_TRUE(corrupt(read_text_corpus_stats(db(), IndexId{6}), "missing text corpus statistics"));
  db().set_poisoned();
  auto refused = read_text_corpus_stats(db(), IndexId{7});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Failed);
}

}  // namespace text_bm25_test
}  // namespace zorvial::engine
