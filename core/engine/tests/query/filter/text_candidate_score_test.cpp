#include "core/engine/src/query/filter/text_candidate_score.h"

#include <gtest/gtest.h>

#include "core/engine/tests/query/filter_fixture.h"

namespace zorvial::engine::testing {
namespace text_candidate_score_test {

class TextCandidateScoreTest : public FilterFixture {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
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
    row_slot_.reset();
    auto scored = score_text_candidate(db(), *rows_, q, merge, row.sequence, row.collection,
                                       evidence, row_slot_, record_slot, scratch_.text, meter_);
    if (!scored) return scored.error().to_error().display();
    return *scored ? std::to_string(**scored) : "nothing";
  }

  // The score itself, to compare to the bit.
  std::optional<double> value(const TextQuery& q, EntityId row) {
    row_slot_.reset();
    std::optional<std::vector<uint8_t>> record_slot;
    auto scored = score_text_candidate(db(), *rows_, q, MergeSource{}, row.sequence, row.collection,
                                       std::nullopt, row_slot_, record_slot, scratch_.text, meter_);
    EXPECT_TRUE(scored) << scored.error().to_error().display();
    return scored ? *scored : std::nullopt;
  }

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
  EXPECT_EQ(work().text_postings, 16u);
}

TEST_F(TextCandidateScoreTest, AQueryWithoutTermsMatchesNothingAtNoCost) {
  const TextQuery empty = query(" ,, ", TextMode::Any);
  ASSERT_TRUE(empty.matches_nothing);
  EXPECT_EQ(score(empty, abg_), "nothing");
  EXPECT_EQ(interrupt_.polls, 0u);
  EXPECT_EQ(work(), QueryWork{});
}

TEST_F(TextCandidateScoreTest, CarriedFrequenciesStandInOnlyForTheirOwnMergeOfEveryTerm) {
  const TextQuery all = query("alpha beta", TextMode::All);
  const std::string read = score(all, abg_);
  const MergeSource filter0{MergeSource::Kind::DriverFilter, 0};
  const uint64_t before = work().text_postings;
  EXPECT_EQ(score(all, abg_, evidence(0, {1, 1}, 2), filter0), read);
  EXPECT_EQ(work().text_postings, before + 1);
  // The carried frequencies are trusted: a carried 0 is an absent term.
  EXPECT_EQ(score(all, abg_, evidence(0, {1, 0}, 2), filter0), "nothing");
  EXPECT_EQ(work().text_postings, before + 2);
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
  EXPECT_EQ(work().text_postings, before + 3 + 4 * 3);
}

TEST_F(TextCandidateScoreTest, NineTermsAreReadFromThePostingsWhateverTheWalkCarried) {
  const TextQuery nine = query("alpha beta gamma delta omega one two three four", TextMode::Any);
  ASSERT_EQ(nine.terms.size(), 9u);
  const std::string read = score(nine, abg_);
  EXPECT_NE(read, "nothing");
  EXPECT_EQ(work().text_postings, 10u);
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
  EXPECT_EQ(work().text_tokens, 5u);
  EXPECT_EQ(score(phrase, ad_), "nothing");  // beta absent: the row is not read
  EXPECT_EQ(work().primary_reads, 2u);
  // The row read for the phrase stays for the caller.
  EXPECT_NE(score(phrase, abg_, {}, {}, record(abg_)), "nothing");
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
  // Three tokens as the norm says, but without the "beta" the index holds for abg.
  EXPECT_EQ(score(phrase, abg_, {}, {}, record(put("agg", 6, 0, 0, 0, "alpha gamma gamma"))),
            "Corrupt(\"text posting frequency disagrees with authoritative primary text\")");
}

TEST_F(TextCandidateScoreTest, TheIndexedFieldMustBeADeclaredTextColumnHoldingText) {
  TextQuery phrase = query("alpha beta", TextMode::Phrase);
  EntityId doc = put_doc("doc", JsonValue::object({{"doc", JsonValue("alpha beta")},
                                                   {"a", JsonValue(int64_t{1})},
                                                   {"n", JsonValue(int64_t{2})},
                                                   {"m", JsonValue("alpha beta")}}));
  struct Case {
    std::string field;
    std::string error;
  };
  const Case cases[] = {
      {"t", "text posting points to absent authoritative primary text"},
      {"absent", "text posting points to absent authoritative primary text"},
      {"doc", "text index field is not a declared text column"},
      {"a", "text posting points to non-text authoritative primary field"},
      {"n", "text posting points to non-text authoritative primary field"},
      // An undeclared member's string is the text the index reads: two tokens, not abg's three.
      {"m", "text norm disagrees with authoritative primary text"},
  };
  for (const Case& c : cases) {
    phrase.descriptor.field = c.field;
    EXPECT_EQ(score(phrase, abg_, {}, {}, record(doc)), "Corrupt(\"" + c.error + "\")") << c.field;
  }
}

// A text index over a name the collection does not declare indexes the rows' member of that
// name; its phrases are settled against the member's string.
TEST_F(TextCandidateScoreTest, APhraseOverAnUndeclaredMemberIsSettledAgainstItsString) {
  const CollectionId notes = create("notes", {LayoutField{"title", Kind{Kind::Text}}});
  IndexRequest request = family_request(notes, "body_idx", IndexFamily::Text);
  request.field = "body";
  const IndexId body = built(request);
  auto note = [&](const std::string& key, const std::string& text) {
    rows_.emplace(db());
    auto put = put_entry(db(), notes, key, JsonValue::object({{"body", JsonValue(text)}}));
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : EntityId{};
  };
  const EntityId in_order = note("o", "alpha beta"), reversed = note("r", "beta alpha");
  auto phrase = resolve_text_query(db(), notes, body, "alpha beta", TextMode::Phrase);
  ASSERT_TRUE(phrase) << phrase.error().display();
  EXPECT_NE(score(*phrase, in_order), "nothing");
  EXPECT_EQ(score(*phrase, reversed), "nothing");
}

TEST_F(TextCandidateScoreTest, APhraseUnderAnyRejectsADocumentMissingSomeOfItsTerms) {
  TextQuery phrase = query("alpha beta", TextMode::Phrase);
  phrase.mode = TextMode::Any;
  EXPECT_EQ(score(phrase, ad_), "nothing");
  EXPECT_EQ(score(phrase, omega_), "nothing");
  EXPECT_NE(score(phrase, abg_), "nothing");
  // The absent term is still checked against the text.
  EXPECT_EQ(score(phrase, ad_, {}, {}, record(ba_)),
            "Corrupt(\"text posting frequency disagrees with authoritative primary text\")");
}

// The corpus: five documents of 11 tokens, so avgdl = 2.2; df(alpha) = 4, df(beta) = 3,
// df(gamma) = 1 of N = 5. idf = ln((N - df + 0.5) / (df + 0.5) + 1): alpha ln(4/3) =
// 0.28768207245178085, beta ln(12/7) = 0.5389965007326871, gamma ln(4) = 1.3862943611198906.
// A document of length dl adds, per present term, tf * 2.2 * idf / (K + tf) with
// K = (dl * 0.75 / 2.2 + 0.25) * 1.2, in term order.
TEST_F(TextCandidateScoreTest, TheScoreIsBm25OverThePresentTermsToTheLastDigit) {
  struct Case {
    const char* text;
    TextMode mode;
    EntityId row;
    std::optional<double> score;
  };
  const Case cases[] = {
      // dl 3, alpha twice, beta once.
      {"alpha beta", TextMode::Any, aab_, 0.8280595346485242},
      // Only alpha of the three is in "alpha delta": its contribution alone.
      {"alpha beta gamma", TextMode::Any, ad_, 0.2987942555078582},
      {"alpha beta gamma", TextMode::All, ad_, std::nullopt},
      {"alpha beta gamma", TextMode::All, abg_, 1.9264008996462403},
      {"alpha beta", TextMode::Phrase, abg_, 0.7196266716210118},
      // One expansion of each word (alphx within one edit of alpha, bet a prefix of beta).
      {"alphx bet", TextMode::Search, ba_, 0.858610363564984},
      {"alphx bet", TextMode::Search, ad_, std::nullopt},
  };
  for (const Case& c : cases) {
    const TextQuery q = query(c.text, c.mode);
    EXPECT_EQ(value(q, c.row), c.score) << c.text << " in mode " << int(c.mode);
  }
}

TEST_F(TextCandidateScoreTest, APhraseIsFoundWhereverItStartsInTheRowText) {
  const EntityId york_new_york = put("yny", 6, 0, 0, 0, "york new york");
  const EntityId new_jersey_york = put("njy", 7, 0, 0, 0, "new jersey york");
  const EntityId aaab = put("aaab", 8, 0, 0, 0, "a a a b");
  const TextQuery new_york = query("new york", TextMode::Phrase);
  const TextQuery aab = query("a a b", TextMode::Phrase);
  EXPECT_NE(score(new_york, york_new_york), "nothing");
  EXPECT_EQ(score(new_york, new_jersey_york), "nothing");  // both words, not as the phrase
  EXPECT_NE(score(aab, aaab), "nothing");                  // the match re-aligns at the third a
}

TEST_F(TextCandidateScoreTest, APostingReadPastTheLimitFailsAndKeepsTheCounter) {
  QueryBudget budget;
  budget.text_postings = 2;  // the norm and alpha's posting, not beta's
  meter_ = BudgetMeter(budget, &interrupt_);
  EXPECT_EQ(score(query("alpha beta", TextMode::Any), abg_),
            "BudgetExceeded { resource: TextPostings, limit: 2, attempted: 3 }");
  EXPECT_EQ(work().text_postings, 2u);
}

TEST_F(TextCandidateScoreTest, MoreThan64TermsAreDamageOnlyForADocumentOfTheIndex) {
  TextQuery wide = query("alpha beta", TextMode::Any);
  while (wide.terms.size() < 65) {
    wide.terms.push_back("t" + std::to_string(wide.terms.size()));
    wide.idf.push_back(1.0);
  }
  EXPECT_EQ(score(wide, abg_), "Corrupt(\"prepared text query exceeds its term bound\")");
  EXPECT_EQ(score(wide, put("untexted", 6, 0)), "nothing");
}

}  // namespace text_candidate_score_test
}  // namespace zorvial::engine::testing
