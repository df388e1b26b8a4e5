// The typo-tolerant expansion: edit limits, prefix matches of the last token, the skip, the
// candidate bound, the visit budget and the dictionary checks.
#include "core/engine/src/index/text/fuzzy_expansion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/tests/index/text/text_query_fixture.h"

namespace zorvial::engine {
namespace fuzzy_expansion_test {

using testing::corrupt;
using testing::ok;
using Strings = std::vector<std::string>;

constexpr CollectionId kDocs{1};

// A group member by its term's text.
struct Member {
  std::string term;
  uint32_t distance;
  double score;
  uint64_t extra;
  bool operator==(const Member&) const = default;
};
using Group = std::vector<Member>;

std::vector<Group> groups_of(const SearchExpansion& e) {
  std::vector<Group> out;
  for (const auto& group : e.groups) {
    Group& g = out.emplace_back();
    for (const TermExpansion& m : group)
      g.push_back({e.terms.at(m.term), m.distance, m.score, m.extra});
  }
  return out;
}

std::string numbered(const std::string& stem, int n, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", width, n);
  return stem + digits;
}

class FuzzyExpansion : public testing::TextQueryFixture {
 protected:
  IndexId next_index() { return IndexId{++indexes_}; }
  uint64_t indexes_ = 0;
};

TEST_F(FuzzyExpansion, TokensMatchWithinTheirEditLimit) {
  struct Case {
    Strings dictionary;
    Strings tokens;
    std::vector<Group> groups;
    uint64_t visited;
  };
  const Case cases[] = {
      // Four code points: exact only. Each skip passes every term after a hopeless prefix
      // with one visit ('z' visits bats, cat and x000).
      {{"bats", "cat", "cats", "x000", "x001", "x002"},
       {"cats", "z"},
       {{{"cats", 0, 1.0, 0}}, {}},
       4 + 3},
      // Five: one edit. Nine: two.
      {{"hose", "house", "houses", "mouse", "mousse"},
       {"house", "z"},
       {{{"house", 0, 1.0, 0}, {"hose", 1, 0.5, 0}, {"houses", 1, 0.5, 0}, {"mouse", 1, 0.5, 0}},
        {}},
       5 + 2},
      {{"eleph", "elephants", "elephnts", "elefants"},
       {"elephants", "z"},
       {{{"elephants", 0, 1.0, 0},
         {"elephnts", 1, 1.0 - 1.0 / 3.0, 0},
         {"elefants", 2, 1.0 - 2.0 / 3.0, 0}},
        {}},
       4 + 1},
      {{"hallo", "hello", "help"},
       {"hallo", "z"},
       {{{"hallo", 0, 1.0, 0}, {"hello", 1, 0.5, 0}}, {}},
       3 + 1},
      // A transposition costs two.
      {{"quick"}, {"quikc", "z"}, {{}, {}}, 1 + 1},
      // The last token matches prefixes, scored by the share of the term it covers.
      {{"app", "apple", "application", "apx"},
       {"app"},
       {{{"app", 0, 1.0, 0}, {"apple", 0, 0.6, 2}, {"application", 0, 3.0 / 11.0, 8}}},
       4},
      {{"app", "apple", "application"}, {"apx"}, {{}}, 1},
      {{"brown", "quack", "quick"},
       {"quick", "brwn"},
       {{{"quick", 0, 1.0, 0}, {"quack", 1, 0.5, 0}}, {}},
       3 + 2},
      // No dictionary: every walk ends at once.
      {{}, {"quick", "brwn"}, {{}, {}}, 0},
  };
  for (const Case& c : cases) {
    IndexId index = next_index();
    for (const std::string& t : c.dictionary) term(index, t, 1);
    SearchExpansion e = ok(expand_search_terms(db(), index, c.tokens));
    EXPECT_EQ(groups_of(e), c.groups) << c.tokens[0];
    EXPECT_EQ(e.visited, c.visited) << c.tokens[0];
    EXPECT_FALSE(e.truncated) << c.tokens[0];
    EXPECT_TRUE(std::ranges::is_sorted(e.terms)) << c.tokens[0];
  }
}

TEST_F(FuzzyExpansion, OfferKeepsTheBestAndReplacesTheGreatestOfEqualWorst) {
  FuzzyCandidates list;
  list.keep = 2;
  list.offer("b", 0, 1, 0.5);
  list.offer("a", 0, 1, 0.5);
  EXPECT_FALSE(list.truncated);
  list.offer("d", 0, 1, 0.5);  // equal to the worst: dropped
  EXPECT_TRUE(list.truncated);
  list.offer("c", 0, 0, 1.0);  // replaces "b", the greater of the two worst
  std::vector<std::string> terms;
  for (const FuzzyCandidate& c : list.candidates) terms.push_back(c.term);
  EXPECT_EQ(terms, (Strings{"c", "a"}));
}

TEST_F(FuzzyExpansion, BoundsMarkTheExpansionTruncated) {
  // One token keeps 64 of 65 equal matches: the 65th, offered to a full list, is dropped.
  IndexId sixty_five = next_index();
  for (int n = 0; n < 65; ++n) term(sixty_five, numbered("a", n, 4), 1);
  SearchExpansion kept = ok(expand_search_terms(db(), sixty_five, Strings{"a"}));
  EXPECT_TRUE(kept.truncated);
  ASSERT_EQ(kept.groups.at(0).size(), 64u);
  EXPECT_EQ(kept.terms.back(), "a0063");
  EXPECT_EQ(kept.groups[0][0].score, 0.2);

  // 5000 terms under 'a': the walk stops after 4096 visits.
  IndexId wide = next_index();
  for (int n = 0; n < 5000; ++n) term(wide, numbered("a", n, 4), 1);
  SearchExpansion capped = ok(expand_search_terms(db(), wide, Strings{"a"}));
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.visited, 4096u);
  EXPECT_EQ(capped.terms.size(), 64u);

  // Three tokens keep 21 each.
  SearchExpansion three = ok(expand_search_terms(db(), wide, Strings{"a0000", "a0001", "a"}));
  EXPECT_EQ(three.groups.at(2).size(), 21u);

  // Five long tokens spend the budget on 1000 visits each; the last token finds it spent.
  IndexId spent = next_index();
  for (int n = 0; n < 1000; ++n) term(spent, numbered("aaaaaaaaa", n, 3), 1);
  term(spent, "b", 1);
  Strings tokens(5, "aaaaaaaaa");
  tokens.push_back("b");
  SearchExpansion starved = ok(expand_search_terms(db(), spent, tokens));
  EXPECT_TRUE(starved.truncated);
  EXPECT_EQ(starved.visited, 4096u);
  EXPECT_TRUE(starved.groups.at(5).empty());
}

TEST_F(FuzzyExpansion, DamagedDictionaryEntriesAreCorrupt) {
  using Buf = std::vector<uint8_t>;
  struct Case {
    Buf key_tail;  // after 'w' ord(index)
    Buf value;
    const char* failure;
  };
  const Case cases[] = {
      {{'z', 'z', 0}, {0, 0, 0, 0, 0, 0, 0, 0}, "zero persisted document frequency"},
      {{'z', 'z', 0}, {0, 0, 0, 0, 0, 0, 1}, "text term statistics length"},
      {{'z', 'z'}, encode_text_term_stats(1), "text term statistics key"},
      {{0}, encode_text_term_stats(1), "text term statistics key"},
      {{'z', 0xC3, 0}, encode_text_term_stats(1), "text term statistics key is not UTF-8"},
  };
  for (const Case& c : cases) {
    IndexId index = next_index();
    Buf key = index_tag_key(kTextTermStatsTag, index);
    key.insert(key.end(), c.key_tail.begin(), c.key_tail.end());
    put(key, c.value);
    EXPECT_TRUE(corrupt(expand_search_terms(db(), index, Strings{"quick"}), c.failure))
        << c.failure;
  }
}

TEST_F(FuzzyExpansion, OnlyTheOneTextDescriptorFormPasses) {
  IndexDescriptor base = text_descriptor(IndexId{1}, kDocs);
  IndexDescriptor unique = base, version = base, family = base, kind = base;
  unique.unique = true;
  version.version = 2;
  family.family = IndexFamily::Scalar;
  kind.kind = Kind{Kind::Int};
  EXPECT_TRUE(check_text_descriptor(base));
  for (const IndexDescriptor& d : {unique, version, family, kind})
    EXPECT_TRUE(corrupt(check_text_descriptor(d), "text descriptor family/options"));
}

}  // namespace fuzzy_expansion_test
}  // namespace zorvial::engine
