// The text query reader: the accepted forms with their terms and modes, and the refusals in
// their order of precedence.
#include "lang/src/sql/plan/where/tsquery.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvial::lang {
namespace tsquery_test {

constexpr const char* kModeNames[] = {"Any", "All", "Phrase", "Search"};

std::string read(std::string_view text, bool tsquery_syntax = true, bool typo = false) {
  auto match = parse_tsquery(text, tsquery_syntax, typo);
  if (!match) return match.error().display();
  return std::string(kModeNames[static_cast<size_t>(match->mode)]) + " '" + match->terms + "'";
}

constexpr const char* kMixed =
    "refused: `tsquery & |` is Tier 2 -- QL_CONTRACT §4.6: a tsquery that mixes `&` and `|` is a "
    "boolean TREE inside one index's postings; the Tier-1 tsquery is one operator, and a union "
    "ACROSS predicates is written with SQL's own OR.";
constexpr const char* kNegation =
    "refused: `tsquery !` is Tier 2 -- QL_CONTRACT §4.6: a tsquery `!` inside a larger tsquery is "
    "a boolean TREE over one index's postings; the Tier-1 spelling is `!term` alone, which is NOT "
    "over the text set.";
constexpr const char* kDistance =
    "refused: `tsquery <->` is Tier 2 -- QL_CONTRACT §4.6: a tsquery distance operator is a "
    "positional constraint; the Tier-1 phrase atomic is a quoted phrase.";
constexpr const char* kWeight =
    "refused: `tsquery weight` is Tier 3 -- QL_CONTRACT §4.6: tsvector weights have no atomic; "
    "analyzer v1 stores one weight per token.";

TEST(ParseTsquery, FormsAndRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"cat & dog", "All 'cat dog'"},
      {"cat | dog", "Any 'cat dog'"},
      {"cat", "Any 'cat'"},
      {"cat dog", "Any 'cat dog'"},
      {"cat & & dog", "All 'cat dog'"},
      {" \t cat|dog|fish \u3000", "Any 'cat dog fish'"},
      {"&", "All ''"},
      {"|", "Any ''"},
      {"", "Any ''"},
      // Quoted phrases are read before any operator check.
      {"\"big cat\"", "Phrase 'big cat'"},
      {"\" a & b \"", "Phrase 'a & b'"},
      {"'big cat'", "Phrase 'big cat'"},
      {"''big  cat''", "Phrase 'big  cat'"},
      // A single-quoted single word goes on to the operator rules with its quotes.
      {"'cat'", "Any ''cat''"},
      // Quotes stripped from both ends alone: what they leave of several words is one phrase.
      {"'cat' & dog", "Phrase 'cat' & dog'"},
      {"a & b | c", kMixed},
      {"a & b:A | c", kMixed},
      {"!cat & dog", kNegation},
      {"cat & !dog", kNegation},
      {"!cat", kNegation},  // the complement is taken before the reader sees the text
      {"a <-> b", kDistance},
      {"cat:A", kWeight},
      {"cat & dog:AB", kWeight},
      {"\"unclosed", "Any '\"unclosed'"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(ParseTsquery, PlainAndTypoTextsAreTakenAsTheyAre) {
  EXPECT_EQ(read(" a & b | c ", /*tsquery_syntax=*/false), "Any ' a & b | c '");
  EXPECT_EQ(read(" kat:A ", /*tsquery_syntax=*/true, /*typo=*/true), "Search ' kat:A '");
}

}  // namespace tsquery_test
}  // namespace zorvial::lang
