// The text analyzer: tokens and terms, each limit at and just over its bound, the phrase
// matcher, the scoring analyzer's meter, and the build analyzer's workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine {
namespace text_analyzer_test {

using testing::CountingInterrupt;
using Terms = std::vector<std::pair<std::string, uint32_t>>;

// Runs the same strings through four walks, analyze_text, analyze_phrase, BuildAnalyzer and
// analyze_text_checked, and compares what comes back, so a rule changed in one walk alone shows as
// a disagreement. The scoring walk goes through score(), which builds the phrase's failure table
// and hands over output buffers that are already dirty. The overloads of failure_of turn the
// different error types into one string, so a single table can state the expected outcome for each
// walk. The tests after the tables cover state that lasts beyond one call: a meter's spending and
// a build workspace's term ids.
Terms terms_of(const AnalyzedText& analyzed) {
  return {analyzed.terms.begin(), analyzed.terms.end()};
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `count` distinct three-letter terms, each followed by a space.
std::string distinct_terms(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // The index is written in base 26, so terms are distinct up to 26 * 676 = 17576 of them;
    // beyond that the first letter would run past 'z'. Index 4096 gives 6, 1 and 14, the term
    // "gbo". Each term takes 4 bytes, so 4097 of them stay far below 64 KiB and the distinct-term
    // limit is the one that is met.
    out += {static_cast<char>('a' + i / 676), static_cast<char>('a' + i / 26 % 26),
            static_cast<char>('a' + i % 26), ' '};
  }
  return out;
}

// "" for a success, else the limit message (or the meter's error as the engine displays it).
template <class T>
std::string failure_of(const AnalyzerResult<T>& result) {
  return result ? "" : std::string(result.error().message);
}
// Scoring can stop on an analyzer limit or on the meter's refusal, so the error is a variant and
// needs its own overload.
std::string failure_of(const std::expected<ScoredText, ScoringFailure>& result) {
  if (result) return "";
  if (const auto* limit = std::get_if<AnalyzerLimit>(&result.error())) {
    return std::string(limit->message);
  }
  return std::get<QueryError>(result.error()).to_error().display();
}

// Keeps the buffers beside the result, because the walk fills them through its arguments and the
// tests inspect them after it returns.
struct Scored {
  std::vector<uint32_t> counts;
  std::string term_buffer;
  std::expected<ScoredText, ScoringFailure> result;
};

// Scores one text on the caller's meter, so that several calls can share one budget or one
// interrupt.
Scored score(std::string_view text, const std::vector<std::string>& phrase,
             const std::vector<std::string>& query_terms, BudgetMeter& meter) {
  // The leftovers are deliberate: a walk that added to old counts or kept the old buffer would
  // give wrong figures. With three query terms the two sevens must become three fresh counts.
  Scored s{.counts = {7, 7}, .term_buffer = "stale", .result = {}};
  // The table has to come from the same phrase that is passed on, since its entries are positions
  // in that phrase.
  const std::vector<uint64_t> failure = phrase_failure_table(phrase);
  s.result =
      analyze_text_checked(text, phrase, failure, query_terms, s.counts, s.term_buffer, meter);
  return s;
}

TEST(TextAnalyzer, TermsAndTokens) {
  struct Case {
    std::string text;
    Terms terms;
  };
  const Case cases[] = {
      {"", {}},
      {" ,.;\t-_ \u3000!", {}},
      {"Hello, WORLD hello", {{"hello", 2}, {"world", 1}}},
      {"e-mail", {{"e", 1}, {"mail", 1}}},
      {"snake_case", {{"case", 1}, {"snake", 1}}},
      {"2024", {{"2024", 1}}},
      {"\u0130stanbul", {{"i\u0307stanbul", 1}}},
      {"\u01C5 \u1E9E", {{"\u00DF", 1}, {"\u01C6", 1}}},
      {"\u03A3\u039F\u03A3 \u03A3", {{"\u03C3", 1}, {"\u03C3\u03BF\u03C3", 1}}},
      {"cafe\u0301", {{"cafe", 1}}},
      {"CAF\u00C9", {{"caf\u00E9", 1}}},
      {"\u00B2 \u00BD \u2160 \u24B6", {{"\u00B2", 1}, {"\u00BD", 1}, {"\u2170", 1}, {"\u24D0", 1}}},
      {"\u6771\u4EAC\u3000\u5927\u962A", {{"\u5927\u962A", 1}, {"\u6771\u4EAC", 1}}},
      {"z \u00E9 B a b", {{"a", 1}, {"b", 2}, {"z", 1}, {"\u00E9", 1}}},  // byte order
      {"\U00031350x\U00033479", {{"\U00031350x\U00033479", 1}}},          // the last range
      {"\U0003134B", {}},                                                 // between the last two
      // Bytes that start no well-formed sequence separate tokens, one byte at a time.
      {"ab\xFF"
       "cd",
       {{"ab", 1}, {"cd", 1}}},
      {"a\x80"
       "b\xC3",
       {{"a", 1}, {"b", 1}}},
      {"\xE0\x80\xC1x\xED\xA0\x80y", {{"x", 1}, {"y", 1}}},                 // truncated, surrogate
      {"x\xE0\x81\x81y\xF0\x80\x81\x81z", {{"x", 1}, {"y", 1}, {"z", 1}}},  // overlong 'A'
      {"x\xF4\x90\x80\x80y", {{"x", 1}, {"y", 1}}},                         // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto analyzed = analyze_text(c.text);
    ASSERT_TRUE(analyzed);
    EXPECT_EQ(terms_of(*analyzed), c.terms);
    // A text's token count is the sum of its term frequencies: "Hello, WORLD hello" has 2 + 1 = 3.
    uint32_t tokens = 0;
    for (const auto& [term, frequency] : c.terms) tokens += frequency;
    EXPECT_EQ(analyzed->token_count, tokens);

    // One rule everywhere: the phrase, build and scoring walks see the same tokens.
    auto phrase = analyze_phrase(c.text);
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->analyzed, *analyzed);
    EXPECT_EQ(phrase->tokens.size(), tokens);
    BuildAnalyzer build;
    ASSERT_EQ(build.analyze_document(c.text), tokens);
    Terms built;
    // The output pairs come in order of first occurrence and carry ids, so they are turned into
    // strings and sorted before they can be compared with the table.
    for (auto [id, frequency] : build.output()) built.emplace_back(build.terms()[id], frequency);
    std::ranges::sort(built);
    EXPECT_EQ(built, c.terms);
    BudgetMeter meter(QueryBudget{});
    std::vector<std::string> query_terms;
    // Query terms are taken in table order, which lets counts[i] be checked against terms[i]
    // below.
    for (const auto& [term, frequency] : c.terms) query_terms.push_back(term);
    Scored s = score(c.text, {}, query_terms, meter);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->token_count, tokens);
    for (size_t i = 0; i < c.terms.size(); ++i) EXPECT_EQ(s.counts[i], c.terms[i].second);
  }
}

// The token list keeps repeats and order, which phrase matching needs, while the term map folds
// the three forms of "the" into one entry of 3.
TEST(TextAnalyzer, PhraseTokensInTextOrder) {
  auto phrase = analyze_phrase("The cat, the HAT; the");
  ASSERT_TRUE(phrase);
  EXPECT_EQ(phrase->tokens, (std::vector<std::string>{"the", "cat", "the", "hat", "the"}));
  EXPECT_EQ(terms_of(phrase->analyzed), (Terms{{"cat", 1}, {"hat", 1}, {"the", 3}}));
}

// Each limit at its bound and one past it, through every entry point that applies it.
TEST(TextAnalyzer, LimitsAtAndOverTheirBounds) {
  struct Case {
    std::string name;
    std::string text;
    std::string_view text_failure;    // analyze_text, the build and the scoring analyzer
    std::string_view phrase_failure;  // analyze_phrase
    bool scoring_passes = false;      // the scoring analyzer has no distinct-term limit
  };
  // Term length is measured after lowercasing: 42 times U+0130 gives 42 * 3 = 126 bytes and "Ab"
  // makes 128, while 64 of them are only 128 bytes of input but 192 lowercased. A phrase over 64
  // tokens is still checked against the general limits first, so 16385 tokens report
  // kTooManyTokens and not kPhraseTooLong.
  const Case cases[] = {
      {"64 KiB", repeat("abc ", 16384), {}, kPhraseTooLong},
      {"64 KiB + 1 of spaces", std::string(65537, ' '), kTextTooLong, kTextTooLong},
      {"term 128", std::string(128, 'a'), {}, {}},
      {"term 129", std::string(129, 'a'), kTermTooLong, kTermTooLong},
      {"term 128 lowercased", repeat("\u0130", 42) + "Ab", {}, {}},
      {"term 192 lowercased", repeat("\u0130", 64), kTermTooLong, kTermTooLong},
      {"tokens 16384", repeat("a ", 16384), {}, kPhraseTooLong},
      {"tokens 16385", repeat("a ", 16385), kTooManyTokens, kTooManyTokens},
      {"terms 4096", distinct_terms(4096), {}, kPhraseTooLong},
      {"terms 4097", distinct_terms(4097), kTooManyTerms, kTooManyTerms, true},
      {"phrase 64", repeat("a ", 64), {}, {}},
      {"phrase 65", repeat("a,", 65), {}, kPhraseTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto analyzed = analyze_text(c.text);
    auto phrase = analyze_phrase(c.text);
    BuildAnalyzer build;
    auto built = build.analyze_document(c.text);
    BudgetMeter meter(QueryBudget{});
    Scored scored = score(c.text, {}, {}, meter);
    EXPECT_EQ(failure_of(analyzed), c.text_failure);
    EXPECT_EQ(failure_of(built), c.text_failure);
    EXPECT_EQ(failure_of(scored.result), c.scoring_passes ? "" : c.text_failure);
    EXPECT_EQ(failure_of(phrase), c.phrase_failure);
  }
}

// Each entry is the length of the longest proper prefix of the phrase that also ends at that
// token. In a b a b c the fourth entry is 2, because "a b" both opens the phrase and ends there.
// Whole tokens are compared, so "a" does not count as a prefix of "ab".
TEST(TextAnalyzer, PhraseFailureTable) {
  using Tokens = std::vector<std::string>;
  const std::pair<Tokens, std::vector<uint64_t>> cases[] = {
      {{}, {}},
      {{"a"}, {0}},
      {{"a", "b", "a", "b", "c"}, {0, 0, 1, 2, 0}},
      {{"a", "a", "a"}, {0, 1, 2}},
      {{"a", "b", "a", "a", "b"}, {0, 0, 1, 1, 2}},
      {{"ab", "a", "ab"}, {0, 0, 1}},
  };
  for (const auto& [tokens, table] : cases) EXPECT_EQ(phrase_failure_table(tokens), table);
}

TEST(TextAnalyzer, ScoringCountsTermsAndFindsThePhrase) {
  struct Case {
    std::string text;
    std::vector<std::string> phrase;
    bool found;
  };
  const std::vector<std::string> abc = {"a", "b", "a", "b", "c"};
  // The first row needs the failure table: after a b a b the fifth token is "a" and not "c", so
  // the matcher falls back to 2 matched tokens and goes on to complete the phrase at the end. A
  // matcher that restarted from zero would miss it. An empty phrase is reported as not found.
  const Case cases[] = {
      {"a b a b a b c", abc, true},
      {"a b a c", abc, false},
      {"A, b;; a-b\u3000c", abc, true},  // separators of any kind and length
      {"a a a", {"a", "a"}, true},
      {"a b", {"a", "b", "c"}, false},
      {"x", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BudgetMeter meter(QueryBudget{});
    Scored s = score(c.text, c.phrase, {"a", "c", "z"}, meter);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->phrase_found, c.found);
    auto analyzed = analyze_text(c.text);
    ASSERT_TRUE(analyzed);
    EXPECT_EQ(s.result->token_count, analyzed->token_count);
    // The third query term, "z", is in none of the texts and must still get a slot holding 0.
    const std::vector<uint32_t> counts = {
        analyzed->terms.contains("a") ? analyzed->terms.at("a") : 0,
        analyzed->terms.contains("c") ? analyzed->terms.at("c") : 0, 0};
    EXPECT_EQ(s.counts, counts);
    EXPECT_EQ(s.term_buffer, "");
    EXPECT_EQ(meter.work().text_tokens, analyzed->token_count);
  }
}

TEST(TextAnalyzer, ScoringStepsTheMeterByBytesAndTokens) {
  struct Case {
    std::string text;
    uint64_t polls;
  };
  // Byte steps and token charges both poll. 150 times "x " is 300 bytes, which gives 150 token
  // polls and one byte step, 151. In the rows with U+00E9 one poll is the byte step and the other
  // is the token's; the longer text ends exactly at 513, so the next step never comes.
  const Case cases[] = {
      {std::string(256, ' '), 0},  // shorter than 257 bytes: no byte step
      {std::string(257, ' '), 1},
      {std::string(512, ' '), 1},
      {std::string(513, ' '), 2},
      {"a b c", 3},  // one step per token charge
      // Offset 256 falls inside U+00E9: the byte step comes at 257, the next one is due at 513.
      {std::string(255, ' ') + "\u00E9" + std::string(200, ' '), 2},
      {std::string(255, ' ') + "\u00E9" + std::string(256, ' '), 2},
      {repeat("x ", 150), 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    CountingInterrupt interrupt;
    BudgetMeter meter(QueryBudget{}, &interrupt);
    ASSERT_TRUE(score(c.text, {}, {}, meter).result);
    EXPECT_EQ(interrupt.polls, c.polls);
  }

  CountingInterrupt raised;
  raised.raised = true;
  BudgetMeter cancelled_meter(QueryBudget{}, &raised);
  // A raised interrupt is noticed only at a poll, so 256 spaces still succeed while one more byte,
  // or a single token, is cancelled.
  EXPECT_TRUE(score(std::string(256, ' '), {}, {}, cancelled_meter).result);
  EXPECT_EQ(failure_of(score(std::string(257, ' '), {}, {}, cancelled_meter).result), "Cancelled");
  EXPECT_EQ(failure_of(score("a", {}, {}, cancelled_meter).result), "Cancelled");

  QueryBudget budget;
  budget.text_tokens = 2;
  BudgetMeter meter(budget);
  ASSERT_TRUE(score("a b", {}, {}, meter).result);
  EXPECT_EQ(meter.work().text_tokens, 2u);
  // The meter already holds 2 tokens from the call before, so this one attempts 3. The refused
  // charge is not added to the work done.
  auto over = score("c", {}, {}, meter).result;
  ASSERT_FALSE(over);
  const QueryError& error = std::get<QueryError>(over.error());
  EXPECT_EQ(error.kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(error.resource(), BudgetResource::TextTokens);
  EXPECT_EQ(error.limit(), 2u);
  EXPECT_EQ(error.attempted(), 3u);
  EXPECT_EQ(meter.work().text_tokens, 2u);
}

TEST(TextAnalyzer, BuildAnalyzerKeepsIdsAndFirstOccurrenceOrder) {
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  BuildAnalyzer build;
  ASSERT_EQ(build.analyze_document("a"), 1u);
  EXPECT_EQ(build.output(), (Pairs{{0, 1}}));
  // "b" comes first in the text and so first in the output, although its id 1 is higher than that
  // of "a", which was given out by the earlier document.
  ASSERT_EQ(build.analyze_document("B a b"), 3u);
  EXPECT_EQ(build.output(), (Pairs{{1, 2}, {0, 1}}));
  EXPECT_EQ(build.terms(), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(build.analyze_document(" ,"), 0u);
  EXPECT_EQ(build.output(), Pairs{});
  // Counts keep one slot for each known term and return to zero between documents.
  EXPECT_EQ(build.counts(), (std::vector<uint32_t>{0, 0}));
}

TEST(TextAnalyzer, FailedBuildDocumentLeavesTheWorkspaceBetweenDocuments) {
  // Each text opens with "a b " so that a walk which fails later already has counted terms to
  // clear away.
  const std::string failing[] = {
      "a b " + distinct_terms(4097),          // 4097th distinct term
      "a b " + repeat("c ", 16383),           // 16385th token
      "a b " + std::string(129, 'x') + " c",  // term over 128 bytes, mid-token
      "a b " + std::string(65536, ' '),       // over 64 KiB
  };
  for (const std::string& text : failing) {
    SCOPED_TRACE(text.substr(0, 8) + "... " + std::to_string(text.size()));
    BuildAnalyzer build;
    ASSERT_EQ(build.analyze_document("b"), 1u);
    const size_t terms_before = build.terms().size();
    EXPECT_FALSE(build.analyze_document(text));
    EXPECT_TRUE(build.output().empty());
    EXPECT_TRUE(build.touched().empty());
    EXPECT_TRUE(build.term_buffer().empty());
    for (uint32_t count : build.counts()) EXPECT_EQ(count, 0u);
    EXPECT_GE(build.terms().size(), terms_before);  // the failed document's terms stay
    // "b" must still have id 0 from the first document and "a" id 1, with counts of one: anything
    // left over from the failed text would raise them.
    ASSERT_EQ(build.analyze_document("b a"), 2u);
    EXPECT_EQ(build.output(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}}));
  }
}

}  // namespace text_analyzer_test
}  // namespace zorvial::engine
