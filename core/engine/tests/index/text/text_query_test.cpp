// Text query resolution: terms by mode, their statistics, the phrase and its failure table,
// the search groups, the limits, the empty query, and the index checks.
#include "core/engine/src/index/text/text_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/tests/index/text/text_query_fixture.h"

namespace zorvial::engine {
namespace text_query_test {

using testing::corrupt;
using testing::fails_with;
using testing::ok;
using Strings = std::vector<std::string>;

// Resolves query texts against one small text index and checks the resulting TextQuery field by
// field. SetUp registers the index first, then writes its corpus statistics and a document
// frequency for a handful of terms. resolve() reads those records through the same db() handle, so
// a test can write more records just before it resolves. The expected frequencies, idf values and
// average length all follow from the seeded numbers, so changing a seed means changing the
// expectations too.
constexpr CollectionId kDocs{1};
constexpr IndexId kIndex{1};

// "t0 t1 ... t{n-1}", then the first `repeat` terms again.
std::string numbered_terms(int n, int repeat = 0) {
  std::string text;
  // The modulo wraps past n, so numbered_terms(64, 1) ends in "t63 t0 ": 65 tokens but 64 distinct
  // terms.
  for (int i = 0; i < n + repeat; ++i) text += "t" + std::to_string(i % n) + " ";
  return text;
}

class TextQueryTest : public testing::TextQueryFixture {
 protected:
  void SetUp() override {
    TextQueryFixture::SetUp();
    register_index(text_descriptor(kIndex, kDocs));
    // 10 documents holding 45 tokens give the average length 45 / 10 = 4.5 expected below. No
    // seeded document frequency may exceed 10, or resolution reports corruption.
    put(index_tag_key(kTextCorpusStatsTag, kIndex), encode_text_corpus_stats({10, 45}));
    term(kIndex, "paris", 3);
    term(kIndex, "new", 4);
    term(kIndex, "york", 2);
    term(kIndex, "quick", 5);
    term(kIndex, "quack", 1);
    term(kIndex, "brown", 2);
  }
  Result<TextQuery> resolve(std::string_view text, TextMode mode) {
    return resolve_text_query(db(), kDocs, kIndex, text, mode);
  }
};

TEST_F(TextQueryTest, TermsCarryTheirStatistics) {
  // Case folding and deduplication leave one term for three tokens.
  TextQuery q = ok(resolve("Paris paris PARIS", TextMode::Any));
  EXPECT_EQ(q.terms, Strings{"paris"});
  EXPECT_EQ(q.document_frequencies, std::vector<uint64_t>{3});
  EXPECT_EQ(q.idf, std::vector<double>{*bm25_idf(10, 3)});
  EXPECT_EQ(q.avgdl, 4.5);
  EXPECT_FALSE(q.phrase);
  EXPECT_FALSE(q.matches_nothing);

  TextQuery unknown = ok(resolve("paris lyon", TextMode::All));
  // Terms come out sorted rather than in query order, and the frequency and idf lists run parallel
  // to them.
  EXPECT_EQ(unknown.terms, (Strings{"lyon", "paris"}));
  EXPECT_EQ(unknown.document_frequencies, (std::vector<uint64_t>{0, 3}));
  // A term missing from the dictionary keeps its place with frequency 0 and idf 0.
  EXPECT_EQ(unknown.idf.at(0), 0.0);

  TextQuery phrase = ok(resolve("New York new york", TextMode::Phrase));
  EXPECT_EQ(phrase.terms, (Strings{"new", "york"}));
  // The phrase keeps token order and repeats, which the sorted distinct term list has lost.
  EXPECT_EQ(phrase.phrase, (Strings{"new", "york", "new", "york"}));
  // Each entry is the length of the longest proper prefix that also ends there: after "new york
  // new" it is 1, after the second "york" it is 2.
  EXPECT_EQ(phrase.phrase_failure, (std::vector<uint64_t>{0, 0, 1, 2}));

  TextQuery search = ok(resolve("quick brwn", TextMode::Search));
  // In Search mode the terms are the dictionary words the groups reached, so "brwn" itself is not
  // listed.
  EXPECT_EQ(search.terms, (Strings{"quack", "quick"}));
  ASSERT_EQ(search.groups.size(), 2u);
  EXPECT_EQ(search.groups[0].size(), 2u);
  EXPECT_TRUE(search.groups[1].empty());
  EXPECT_EQ(search.document_frequencies, (std::vector<uint64_t>{1, 5}));
  // One empty group beside a filled one does not set the flag.
  EXPECT_FALSE(search.matches_nothing);
}

// The fault mended: a text without a term must match no row on every path, though "every term
// present" (All, Phrase) and "every group satisfied" (Search) hold vacuously for it.
TEST_F(TextQueryTest, ATextWithoutTermsMatchesNoRowInEveryMode) {
  for (std::string_view text : {"", " ,.;- !"}) {
    for (TextMode mode : {TextMode::Any, TextMode::All, TextMode::Phrase, TextMode::Search}) {
      TextQuery q = ok(resolve(text, mode));
      EXPECT_TRUE(q.matches_nothing) << static_cast<int>(mode);
      EXPECT_TRUE(q.terms.empty());
      EXPECT_TRUE(q.groups.empty());
      EXPECT_EQ(q.avgdl, 4.5);  // the corpus statistics are still read
    }
  }
}

TEST_F(TextQueryTest, TermAndTokenLimits) {
  const std::string distinct_64 = numbered_terms(64);
  const std::string distinct_65 = numbered_terms(65);
  const std::string tokens_65 = numbered_terms(64, 1);
  const char* kTerms = "text query exceeds 64 distinct terms";
  const char* kTokens = "text phrase query exceeds 64 tokens";
  struct Case {
    const std::string& text;
    TextMode mode;
    const char* failure;  // nullptr: resolves
  };
  // Any and All count distinct terms, Phrase counts tokens, and Search is held to both. With 65
  // distinct terms Search reports the term limit although its tokens are over as well.
  const Case cases[] = {
      {distinct_64, TextMode::Any, nullptr},   {distinct_64, TextMode::Phrase, nullptr},
      {distinct_65, TextMode::Any, kTerms},    {distinct_65, TextMode::All, kTerms},
      {distinct_65, TextMode::Search, kTerms}, {distinct_65, TextMode::Phrase, kTokens},
      {tokens_65, TextMode::Any, nullptr},     {tokens_65, TextMode::All, nullptr},
      {tokens_65, TextMode::Phrase, kTokens},  {tokens_65, TextMode::Search, kTokens},
  };
  for (const Case& c : cases) {
    auto q = resolve(c.text, c.mode);
    if (c.failure) {
      EXPECT_TRUE(fails_with(q, Error::Kind::InvalidInput, c.failure)) << static_cast<int>(c.mode);
    } else {
      ASSERT_TRUE(q) << q.error().display();
      EXPECT_EQ(q->terms.size(), 64u);
    }
  }
}

TEST_F(TextQueryTest, DamagedStatisticsAndWrongIndexesAreRefused) {
  // One more than the corpus count of 10.
  term(kIndex, "lyon", 11);
  EXPECT_TRUE(corrupt(resolve("lyon", TextMode::Any),
                      "text document frequency exceeds corpus document count"));

  // Each descriptor differs from a usable one in a single property, so each refusal has one cause.
  IndexDescriptor building = text_descriptor(IndexId{2}, kDocs);
  building.state = IndexState::Building;
  register_index(building);
  IndexDescriptor scalar = text_descriptor(IndexId{3}, kDocs);
  scalar.family = IndexFamily::Scalar;
  register_index(scalar);
  struct Case {
    CollectionId collection;
    IndexId index;
    const char* failure;
  };
  const Case cases[] = {
      {CollectionId{2}, kIndex, "query index belongs to another collection"},
      {kDocs, IndexId{3}, "query requires a text index"},
      {kDocs, IndexId{2}, "query index is not ready"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(fails_with(resolve_text_query(db(), c.collection, c.index, "paris", TextMode::Any),
                           Error::Kind::InvalidInput, c.failure))
        << c.failure;
  }
}

}  // namespace text_query_test
}  // namespace zorvial::engine
