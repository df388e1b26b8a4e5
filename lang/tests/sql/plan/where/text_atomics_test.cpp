// Full-text leaves bound to text atomics: the tsquery forms and refusals as the dialect writes
// them, the complement, search() with its binding, rebind reasons and bound notice, and the
// rebind of a text slot.
#include "lang/src/sql/plan/where/text_atomics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/tests/sql/plan/where/text_spatial_fixture.h"

namespace zorvial::lang {
namespace text_atomics_test {

using testing::text_param;
using Strings = std::vector<std::string>;

// Both arguments are pasted in unquoted, so the caller decides what the query is: a quoted text, a
// parameter such as $1, or a bare number to provoke the type error.
std::string tsquery(std::string_view column, std::string_view query) {
  return kernel::str_cat("to_tsvector('simple', ", column, ") @@ to_tsquery('simple', ", query,
                         ")");
}

class TextAtomics : public testing::TextSpatialFixture {};

TEST_F(TextAtomics, LeavesBindToOneTextAtomic) {
  // The operator picks the form: `&` gives All, `|` gives Any, a quoted phrase gives Phrase, and a
  // single term counts as Any. One leading `!` becomes a Not around the text atomic, with spaces
  // around it ignored. A column without a text index and one whose index is still building get
  // different errors, as only the second can be cured by waiting.
  const std::pair<std::string, const char*> cases[] = {
      {tsquery("body", "'cat & dog'"), "Text(All, \"cat dog\")"},
      {tsquery("body", "'cat | dog'"), "Text(Any, \"cat dog\")"},
      {tsquery("body", "'cat'"), "Text(Any, \"cat\")"},
      {tsquery("body", "'\"big cat\"'"), "Text(Phrase, \"big cat\")"},
      {tsquery("body", "'!cat'"), "Not(Text(Any, \"cat\"))"},
      {tsquery("body", "'  ! cat '"), "Not(Text(Any, \"cat\"))"},
      {"search(body, 'kat')", "Text(Search, \"kat\")"},
      {"NOT search(body, 'kat') OR " + tsquery("body", "'dog'"),
       "Or[Not(Text(Search, \"kat\")), Text(Any, \"dog\")]"},
      {tsquery("body", "'a & b | c'"),
       "refused: `tsquery & |` is Tier 2 -- QL_CONTRACT §4.6: a tsquery that mixes `&` and `|` is "
       "a boolean TREE inside one index's postings; the Tier-1 tsquery is one operator, and a "
       "union ACROSS predicates is written with SQL's own OR."},
      {tsquery("body", "'cat:A'"),
       "refused: `tsquery weight` is Tier 3 -- QL_CONTRACT §4.6: tsvector weights have no atomic; "
       "analyzer v1 stores one weight per token."},
      // `!!cat` is cat itself in a tsquery; it is refused rather than answered as NOT cat.
      {tsquery("body", "'!!cat'"),
       "refused: `tsquery !` is Tier 2 -- QL_CONTRACT §4.6: a tsquery `!` inside a larger tsquery "
       "is a boolean TREE over one index's postings; the Tier-1 spelling is `!term` alone, which "
       "is NOT over the text set."},
      {tsquery("body", "'!cat & dog'"),
       "refused: `tsquery !` is Tier 2 -- QL_CONTRACT §4.6: a tsquery `!` inside a larger tsquery "
       "is a boolean TREE over one index's postings; the Tier-1 spelling is `!term` alone, which "
       "is NOT over the text set."},
      {tsquery("body", "5"), "expected text and the literal is 5 (SQLSTATE 42804)"},
      {tsquery("name", "'cat'"),
       "unsupported: a text index on `name` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
      {tsquery("name", "'!cat'"),
       "unsupported: a text index on `name` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
      {"search(name, 'kat')",
       "unsupported: a text index on `name` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
      {tsquery("slow", "'cat'"),
       "engine: a text index on `slow` is still building; run it to READY before a query can use "
       "it"},
      // A text index may cover a member the table does not declare: no column check here.
      {tsquery("nothing", "'cat'"),
       "unsupported: a text index on `nothing` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;
}

TEST_F(TextAtomics, ParameterQueryKeepsASlotAndRebindsWholeOrNotAtAll) {
  // The operator is part of the parameter's value, so the form of the atomic is known only once
  // the value has been read.
  CompileContext c = context({text_param("cat & dog")});
  auto predicate = bound(c, tsquery("body", "$1"));
  ASSERT_TRUE(predicate) << predicate.error().display();
  const auto* text = predicate->get_if<BoundPredicate::Text>();
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->slot);
  // The slot records that its parameter is written in tsquery syntax, so a rebind parses operators
  // again instead of taking the text as plain words.
  EXPECT_TRUE(text->slot->tsquery_syntax);
  // A text slot can be refilled in place, so this plan needs no reason to be compiled again.
  EXPECT_TRUE(c.rebind_reasons.empty());

  // The rebind may change the operator as well as the words: All over two terms becomes Any over
  // three.
  c.bind.params = {text_param("cat | dog | fish")};
  ASSERT_TRUE(rebind_predicate(c, t_, *predicate));
  EXPECT_EQ(kernel::debug_string(*predicate), "Text(Any, \"cat dog fish\")");

  const BoundPredicate before = *predicate;
  // The new text is refused while it is being parsed, and the predicate must still hold the three
  // terms bound before.
  c.bind.params = {text_param("a <-> b")};
  auto refused = rebind_predicate(c, t_, *predicate);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: `tsquery <->` is Tier 2 -- QL_CONTRACT §4.6: a tsquery distance operator is "
            "a positional constraint; the Tier-1 phrase atomic is a quoted phrase.");
  EXPECT_EQ(*predicate, before);

  CompileContext literal = context();
  auto fixed = bound(literal, tsquery("body", "'cat'"));
  ASSERT_TRUE(fixed);
  // A literal query is fixed at prepare and keeps no slot.
  EXPECT_FALSE(fixed->get_if<BoundPredicate::Text>()->slot);
}

TEST_F(TextAtomics, ValueShapedPlansRecordWhyTheyAreCompiledAgain) {
  // `!cat` binds to a Not around a Text, `cat` to a Text alone. A slot refills one Text and cannot
  // add or remove the node around it, so such a value is folded into the plan and the reason is
  // recorded.
  CompileContext complement = context({text_param("!cat")});
  auto negated = bound(complement, tsquery("body", "$1"));
  ASSERT_TRUE(negated) << negated.error().display();
  EXPECT_EQ(kernel::debug_string(*negated), "Not(Text(Any, \"cat\"))");
  // The text inside the complement has no slot, so no rebind can put a new value under a Not that
  // may no longer apply.
  EXPECT_FALSE(negated->get_if<BoundPredicate::Not>()->child->get_if<BoundPredicate::Text>()->slot);
  EXPECT_EQ(complement.rebind_reasons,
            (Strings{"$1 is folded at prepare by a `!term` tsquery, whose complement shape is "
                     "decided by the value"}));
  // Compiled again for new parameters, and still served again for the same ones.
  EXPECT_FALSE(complement.bind.folded_at_prepare);

  // search() depends on its value in another way: the terms it expands to come from the
  // dictionary, so it too is folded and has no slot.
  CompileContext search = context({text_param("kat")});
  auto typo = bound(search, "search(body, $1)");
  ASSERT_TRUE(typo) << typo.error().display();
  EXPECT_FALSE(typo->get_if<BoundPredicate::Text>()->slot);
  EXPECT_EQ(search.rebind_reasons,
            (Strings{"$1 is folded at prepare by search(), whose dictionary expansion and its "
                     "truncation notice are decided by the value"}));
  EXPECT_FALSE(search.bind.folded_at_prepare);
  ASSERT_TRUE(search.search);
  EXPECT_EQ(search.search->text, std::optional<std::string>("kat"));

  // With two searches in one statement the record exists but holds no single text. Both arguments
  // are literals, so no parameter is folded and no rebind reason appears.
  CompileContext two = context();
  ASSERT_TRUE(bound(two, "search(body, 'kat') AND search(body, 'dgo')"));
  ASSERT_TRUE(two.search);
  EXPECT_EQ(two.search->text, std::nullopt);
  EXPECT_TRUE(two.rebind_reasons.empty());
}

TEST_F(TextAtomics, TruncatedExpansionIsANoticeAndAnExplainNote) {
  // 5,000 distinct terms a0000 .. a4999, two rows of 2,500 words.
  for (int row = 0; row < 2; ++row) {
    std::string body;
    // Row 0 holds the numbers 0 to 2499 and row 1 holds 2500 to 4999, so no term occurs twice.
    for (int n = row * 2500; n < (row + 1) * 2500; ++n) {
      char word[16];
      // The space at the end separates the words; a word, its space and the terminator take 7 of
      // the 16 bytes.
      std::snprintf(word, sizeof word, "a%04d ", n);
      body += word;
    }
    put(t_, "r" + std::to_string(row), "{\"body\": \"" + body + "\"}");
  }
  CompileContext c = context();
  // The short text reaches the lower-case terms although it is written `A!`, and the 5,000
  // candidates exceed the 4,096 entries that may be visited.
  auto predicate = bound(c, "search(body, 'A!')");
  ASSERT_TRUE(predicate) << predicate.error().display();
  const Strings expected{
      "search() stopped at its bound (4096 dictionary entries visited of 4096 allowed, 64 terms "
      "kept of 64 allowed): the terms below are the best matches found up to that cap, not every "
      "term within the edit bound"};
  EXPECT_EQ(c.notices, expected);
  // The same sentence goes to both lists, so the truncation is reported to whoever runs the
  // statement and to whoever explains it.
  EXPECT_EQ(c.explain_notes, expected);

  CompileContext narrow = context();
  // A longer text over the same 5,000 terms finishes within the bound, so the notice depends on
  // the search and not on the size of the dictionary.
  ASSERT_TRUE(bound(narrow, "search(body, 'a0001')"));
  EXPECT_TRUE(narrow.notices.empty());
  EXPECT_TRUE(narrow.explain_notes.empty());
}

}  // namespace text_atomics_test
}  // namespace zorvial::lang
