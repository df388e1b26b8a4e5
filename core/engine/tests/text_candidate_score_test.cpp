/*
 * Scores single rows against text queries and checks both the answer and its cost in postings, row
 * reads and tokens. SetUp stores five short texts, query() resolves a query over them, and score()
 * turns the outcome into a string, so that a score, no match and an error compare alike. The work
 * counters run on through a test: expected counts are running totals and depend on the order of
 * the score() calls. Some tests hand the scorer carried frequencies or another row's record, to
 * show which source it relies on.
 */
#include "engine/query/text_candidate_score.h"

#include <gtest/gtest.h>

#include "filter_fixture.h"

namespace zorvial::engine::testing {
namespace {

class TextCandidateScoreTest : public FilterFixture {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    // The expected counts below follow from the words of these texts, so changing, adding or
    // repeating a word changes them.
    abg_ = put("abg", 1, 0, 0, 0, "alpha beta gamma");
    ba_ = put("ba", 2, 0, 0, 0, "beta alpha");
    ad_ = put("ad", 3, 0, 0, 0, "alpha delta");
    aab_ = put("aab", 4, 0, 0, 0, "alpha alpha beta");
    omega_ = put("omega", 5, 0, 0, 0, "omega");
  }

  TextQuery query(const std::string& text, TextMode mode) {
    auto q = resolve_text_query(db(), places_, nick_, text, mode);
    EXPECT_TRUE(q) << q.error().display();
    return q ? *q : TextQuery{};
  }

  // The score, "nothing", or the error's display text.
  std::string score(const TextQuery& q, EntityId row, std::optional<TextEvidence> evidence = {},
                    MergeSource merge = {},
                    std::optional<std::vector<uint8_t>> record_slot = std::nullopt) {
    // Each call starts without a held row, so a row found here afterwards was left by the last
    // call alone.
    row_slot_.reset();
    auto scored = score_text_candidate(db(), *rows_, q, merge, row.sequence, row.collection,
                                       evidence, row_slot_, record_slot, scratch_.text, meter_);
    if (!scored) return scored.error().to_error().display();
    return *scored ? std::to_string(**scored) : "nothing";
  }

  // The frequencies fill the front of a fixed array and must fit in it. The term count is passed
  // separately so that a test can make it differ from the query's.
  static TextEvidence evidence(std::optional<uint64_t> filter, std::vector<uint32_t> frequencies,
                               uint8_t term_count) {
    TextEvidence e;
    e.source.filter = filter;
    std::copy(frequencies.begin(), frequencies.end(), e.frequencies.begin());
    e.term_count = term_count;
    return e;
  }

  EntityId abg_, ba_, ad_, aab_, omega_;
};

TEST_F(TextCandidateScoreTest, TheModeDecidesFromThePostingsWithoutReadingTheRow) {
  const TextQuery any = query("alpha beta", TextMode::Any);
  const TextQuery all = query("alpha beta", TextMode::All);
  EXPECT_NE(score(any, abg_), "nothing");
  EXPECT_NE(score(any, ad_), "nothing");
  EXPECT_EQ(score(any, omega_), "nothing");
  EXPECT_EQ(work().text_postings, 9u);  // per candidate the norm and two terms
  EXPECT_NE(score(all, abg_), "nothing");
  EXPECT_EQ(score(all, ad_), "nothing");
  EXPECT_EQ(work().primary_reads, 0u);
  EXPECT_FALSE(row_slot_.has_value());
  // A row without a norm is no document of the index.
  EntityId untexted = put("untexted", 6, 0);
  EXPECT_EQ(score(any, untexted), "nothing");
  // The nine from before, three for each of the two All candidates, and one for the norm that
  // untexted turns out not to have: 9 + 6 + 1 = 16.
  EXPECT_EQ(work().text_postings, 16u);
}

TEST_F(TextCandidateScoreTest, AQueryWithoutTermsMatchesNothingAtNoCost) {
  const TextQuery empty = query(" ,, ", TextMode::Any);
  ASSERT_TRUE(empty.matches_nothing);
  EXPECT_EQ(score(empty, abg_), "nothing");
  // No poll and no work: the query is turned away before the candidate is looked at.
  EXPECT_EQ(interrupt_.polls, 0u);
  EXPECT_EQ(work(), QueryWork{});
}

TEST_F(TextCandidateScoreTest, CarriedFrequenciesStandInOnlyForTheirOwnMergeOfEveryTerm) {
  const TextQuery all = query("alpha beta", TextMode::All);
  const std::string read = score(all, abg_);
  const MergeSource filter0{MergeSource::Kind::DriverFilter, 0};
  const uint64_t before = work().text_postings;
  EXPECT_EQ(score(all, abg_, evidence(0, {1, 1}, 2), filter0), read);
  // Only the norm is read, since the evidence names filter 0, the merge runs on filter 0, and both
  // carry the query's two terms.
  EXPECT_EQ(work().text_postings, before + 1);
  // The carried frequencies are trusted: a carried 0 is an absent term.
  EXPECT_EQ(score(all, abg_, evidence(0, {1, 0}, 2), filter0), "nothing");
  EXPECT_EQ(work().text_postings, before + 2);
  // Evidence without a filter belongs to the driver order, so here it replaces the postings just
  // as filter evidence did above.
  EXPECT_EQ(score(all, abg_, evidence(std::nullopt, {1, 1}, 2),
                  MergeSource{MergeSource::Kind::DriverOrder, 0}),
            read);
  EXPECT_EQ(work().text_postings, before + 3);

  // Another source, another term count, or a merge of its own: the postings are read.
  for (auto [e, merge] :
       {std::pair{evidence(1, {1, 0}, 2), filter0}, std::pair{evidence(0, {1, 0}, 1), filter0},
        std::pair{evidence(std::nullopt, {1, 0}, 2), filter0},
        std::pair{evidence(0, {1, 0}, 2), MergeSource{}}})
    EXPECT_EQ(score(all, abg_, e, merge), read);
  // Three calls at one posting, then four at three, the norm and both terms. The carried 0 would
  // have turned each of those four into "nothing" under All, so getting the full score shows it
  // was ignored.
  EXPECT_EQ(work().text_postings, before + 3 + 4 * 3);
}

TEST_F(TextCandidateScoreTest, NineTermsAreReadFromThePostingsWhateverTheWalkCarried) {
  const TextQuery nine = query("alpha beta gamma delta omega one two three four", TextMode::Any);
  ASSERT_EQ(nine.terms.size(), 9u);
  const std::string read = score(nine, abg_);
  EXPECT_NE(read, "nothing");
  EXPECT_EQ(work().text_postings, 10u);
  // Eight zeros are carried under a term count of nine. Had they been used, no term would be
  // present and the answer would be "nothing"; instead the norm and nine terms are read again, 10
  // + 10 = 20.
  EXPECT_EQ(score(nine, abg_, evidence(0, {0, 0, 0, 0, 0, 0, 0, 0}, 9),
                  MergeSource{MergeSource::Kind::DriverFilter, 0}),
            read);
  EXPECT_EQ(work().text_postings, 20u);
}

TEST_F(TextCandidateScoreTest, APhraseIsSettledAgainstTheRowsOwnText) {
  const TextQuery phrase = query("alpha beta", TextMode::Phrase);
  EXPECT_NE(score(phrase, abg_), "nothing");
  EXPECT_EQ(score(phrase, ba_), "nothing");  // both terms, not in order
  EXPECT_EQ(work().primary_reads, 2u);
  // Both rows are tokenized in full: three tokens of "alpha beta gamma" and two of "beta alpha".
  EXPECT_EQ(work().text_tokens, 5u);
  EXPECT_EQ(score(phrase, ad_), "nothing");  // beta absent: the row is not read
  EXPECT_EQ(work().primary_reads, 2u);
  // The row read for the phrase stays for the caller.
  EXPECT_NE(score(phrase, abg_, {}, {}, record(abg_)), "nothing");
  // A record passed in takes the place of the primary read, so the count stays at two, and it ends
  // up in the row slot like a row that was read.
  EXPECT_EQ(work().primary_reads, 2u);
  ASSERT_TRUE(row_slot_.has_value());
  EXPECT_EQ(row_slot_->record, record(abg_));
}

TEST_F(TextCandidateScoreTest, ARowTextThatDisagreesWithTheIndexIsCorrupt) {
  const TextQuery phrase = query("alpha beta", TextMode::Phrase);
  // The record of another row stands in for the candidate's: the index's frequency of
  // "alpha" (1) or its length (3) is not what that text gives.
  EXPECT_EQ(score(phrase, abg_, {}, {}, record(aab_)),
            "Corrupt(\"text posting frequency disagrees with authoritative primary text\")");
  EXPECT_EQ(score(phrase, abg_, {}, {}, record(ba_)),
            "Corrupt(\"text norm disagrees with authoritative primary text\")");
}

TEST_F(TextCandidateScoreTest, TheIndexedFieldMustBeADeclaredTextColumnHoldingText) {
  TextQuery phrase = query("alpha beta", TextMode::Phrase);
  EntityId doc = put_doc(
      "doc", JsonValue::object({{"doc", JsonValue("alpha beta")}, {"a", JsonValue(int64_t{1})}}));
  struct Case {
    std::string field;
    std::string error;
  };
  const Case cases[] = {
      {"t", "text posting points to absent authoritative primary text"},
      {"absent", "text posting points to absent authoritative primary text"},
      {"doc", "text index field is not a declared text column"},
      {"a", "text posting points to non-text authoritative primary field"},
  };
  for (const Case& c : cases) {
    // Only the field name changes. The postings of abg_ still hold both terms, so scoring gets as
    // far as looking for the field in the doc record, which stores just "doc" and "a".
    phrase.descriptor.field = c.field;
    EXPECT_EQ(score(phrase, abg_, {}, {}, record(doc)), "Corrupt(\"" + c.error + "\")") << c.field;
  }
}

TEST_F(TextCandidateScoreTest, APhraseUnderAnyRejectsADocumentMissingSomeOfItsTerms) {
  TextQuery phrase = query("alpha beta", TextMode::Phrase);
  // Set by hand to separate the phrase from its mode: Any lets a candidate with a missing term
  // past the postings, so the phrase itself has to reject it.
  phrase.mode = TextMode::Any;
  EXPECT_EQ(score(phrase, ad_), "nothing");
  EXPECT_EQ(score(phrase, omega_), "nothing");
  EXPECT_NE(score(phrase, abg_), "nothing");
  // The absent term is still checked against the text.
  EXPECT_EQ(score(phrase, ad_, {}, {}, record(ba_)),
            "Corrupt(\"text posting frequency disagrees with authoritative primary text\")");
}

}  // namespace
}  // namespace zorvial::engine::testing
