// The text merge walk over raw posting records: the candidates of each match mode with their
// term frequencies, the drain before the end, the Search rejections' charge, and the merge's
// own checks.
#include "core/engine/src/query/access/text_merge_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/tests/support/text_test_util.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace text_merge_walk_test {

constexpr IndexId kIndex{3};
constexpr CollectionId kCollection{9};

using Slots = std::array<uint32_t, TextEvidence::kSlots>;

std::string shown(const QueryError& error) { return error.to_error().display(); }

// One answer of a walk: a sequence with what the candidate carries, or an error's display.
struct Answer {
  uint64_t sequence = 0;
  std::optional<uint64_t> satisfied_filter;
  std::optional<TextEvidence> evidence;
  std::string error;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  if (!a.error.empty()) return out << a.error;
  out << a.sequence << " filter "
      << (a.satisfied_filter ? std::to_string(*a.satisfied_filter) : "-");
  if (a.evidence) {
    out << " [";
    for (uint32_t f : a.evidence->frequencies) out << f << ' ';
    out << "] of " << int(a.evidence->term_count);
  }
  return out;
}

// The postings of each term, written as live records; the walk is opened over them with each
// term's document frequency equal to its postings unless a test overrides it.
class TextMergeWalkTest : public TextStoreFixture {
 protected:
  // term -> sequence -> frequency
  void postings(const std::string& term, std::map<uint64_t, uint32_t> list) {
    for (auto [sequence, frequency] : list)
      put(text_posting_key(kIndex, kernel::bytes_of(term), sequence),
          encode_text_posting_value(frequency));
    written_[term] = list.size();
  }

  TextQuery query(TextMode mode, const std::vector<std::string>& terms,
                  const std::vector<std::vector<uint64_t>>& groups = {}) {
    TextQuery q;
    q.descriptor.id = kIndex;
    q.descriptor.collection = kCollection;
    q.mode = mode;
    q.terms = terms;
    for (const std::string& term : terms) q.document_frequencies.push_back(written_[term]);
    for (const std::vector<uint64_t>& group : groups) {
      std::vector<TermExpansion>& members = q.groups.emplace_back();
      for (uint64_t term : group) members.push_back(TermExpansion{term});
    }
    return q;
  }

  DriverCursor open(const TextQuery& q, std::optional<uint64_t> filter = 2) {
    auto cursor = open_candidate_driver(db(), kCollection, DriverPlan{DriverPlan::Text{filter, q}},
                                        {}, DriverOpenOptions{});
    EXPECT_TRUE(cursor) << shown(cursor.error());
    return std::move(*cursor);
  }

  // Every answer until the end, or until and with the first error.
  static std::vector<Answer> walk_all(DriverCursor& cursor, BudgetMeter& meter) {
    std::vector<Answer> answers;
    for (int guard = 0; guard < 1000; ++guard) {
      auto step = cursor.next_candidate(meter);
      if (!step) {
        answers.push_back(Answer{0, std::nullopt, std::nullopt, shown(step.error())});
        return answers;
      }
      if (!*step) return answers;
      const Candidate& c = **step;
      EXPECT_EQ(c.entity.collection, kCollection);
      EXPECT_FALSE(c.stored_row || c.walk_data || c.edge_document || c.row_admitted);
      answers.push_back(Answer{c.entity.sequence, c.satisfied_filter, c.text_evidence, ""});
    }
    ADD_FAILURE() << "the walk did not end";
    return answers;
  }

  std::map<std::string, uint64_t> written_;
};

TextEvidence evidence(Slots slots, uint8_t terms, std::optional<uint64_t> filter = 2) {
  return TextEvidence{TextEvidenceSource{filter}, slots, terms};
}

TEST_F(TextMergeWalkTest, EachModeYieldsItsSequencesOnceWithTheirFrequencies) {
  postings("ant", {{1, 2}, {3, 1}, {5, 4}});
  postings("bee", {{3, 5}, {4, 1}, {5, 1}});
  postings("cat", {{5, 2}, {6, 1}});
  struct Case {
    TextMode mode;
    std::vector<std::string> terms;
    std::vector<std::vector<uint64_t>> groups;
    std::vector<Answer> answers;
    uint64_t text_postings;  // every posting and each term's end, plus Search's rejections
  };
  auto hit = [](uint64_t sequence, Slots slots, uint8_t terms, bool filtered = true) {
    return Answer{sequence, filtered ? std::optional<uint64_t>(2) : std::nullopt,
                  evidence(slots, terms), ""};
  };
  const Case cases[] = {
      {TextMode::Any,
       {"ant", "bee"},
       {},
       {hit(1, {2, 0}, 2), hit(3, {1, 5}, 2), hit(4, {0, 1}, 2), hit(5, {4, 1}, 2)},
       8},
      {TextMode::All, {"ant", "bee"}, {}, {hit(3, {1, 5}, 2), hit(5, {4, 1}, 2)}, 8},
      {TextMode::All, {"ant", "bee", "cat"}, {}, {hit(5, {4, 1, 2}, 3)}, 11},
      // Phrase adjacency is the row's test: the candidates do not satisfy the filter.
      {TextMode::Phrase,
       {"ant", "bee"},
       {},
       {hit(3, {1, 5}, 2, false), hit(5, {4, 1}, 2, false)},
       8},
      // 1, 3 and 4 lack cat, 6 lacks ant and bee: four rejections.
      {TextMode::Search, {"ant", "bee", "cat"}, {{0, 1}, {2}}, {hit(5, {4, 1, 2}, 3)}, 15},
      {TextMode::Search,
       {"ant", "cat"},
       {},
       {hit(1, {2, 0}, 2), hit(3, {1, 0}, 2), hit(5, {4, 2}, 2), hit(6, {0, 1}, 2)},
       7},
      {TextMode::Any, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    DriverCursor cursor = open(query(c.mode, c.terms, c.groups));
    BudgetMeter meter{QueryBudget{}};
    EXPECT_EQ(walk_all(cursor, meter), c.answers) << int(c.mode) << " " << c.terms.size();
    EXPECT_EQ(meter.work().text_postings, c.text_postings) << int(c.mode) << " " << c.terms.size();
    // Over: the end again, with nothing charged.
    auto again = cursor.next_candidate(meter);
    ASSERT_TRUE(again && !*again);
    EXPECT_EQ(meter.work().text_postings, c.text_postings);
  }
}

TEST_F(TextMergeWalkTest, EvidenceNamesItsSourceAndStopsPastEightTerms) {
  std::vector<std::string> terms;
  for (int i = 0; i < 9; ++i) {
    terms.push_back("t" + std::to_string(i));
    postings(terms.back(), {{4, uint32_t(i + 1)}});
  }
  std::vector<std::string> eight(terms.begin(), terms.begin() + 8);
  BudgetMeter meter{QueryBudget{}};
  DriverCursor by_filter = open(query(TextMode::Any, eight), 6);
  EXPECT_EQ(walk_all(by_filter, meter),
            (std::vector<Answer>{{4, 6, evidence({1, 2, 3, 4, 5, 6, 7, 8}, 8, 6), ""}}));
  // A walk of a Bm25 order's query: no filter, the Order source.
  DriverCursor by_order = open(query(TextMode::All, eight), std::nullopt);
  EXPECT_EQ(walk_all(by_order, meter),
            (std::vector<Answer>{
                {4, std::nullopt, evidence({1, 2, 3, 4, 5, 6, 7, 8}, 8, std::nullopt), ""}}));
  DriverCursor nine = open(query(TextMode::Any, terms));
  EXPECT_EQ(walk_all(nine, meter), (std::vector<Answer>{{4, 2, std::nullopt, ""}}));
}

TEST_F(TextMergeWalkTest, AnIntersectionReadsEveryStreamToItsEnd) {
  postings("ant", {{1, 1}, {2, 1}, {3, 1}, {7, 1}, {9, 1}});
  postings("bee", {{2, 1}});
  postings("cat", {{4, 1}, {8, 1}});
  BudgetMeter meter{QueryBudget{}};
  DriverCursor one_shared = open(query(TextMode::All, {"ant", "bee"}));
  auto first = one_shared.next_candidate(meter);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->entity.sequence, 2u);
  // Both heads, ant's next posting and bee's end.
  EXPECT_EQ(meter.work().text_postings, 5u);
  // bee ran out: the step that sees it reads ant's remaining postings and its end.
  auto end = one_shared.next_candidate(meter);
  ASSERT_TRUE(end) << shown(end.error());
  EXPECT_FALSE(*end);
  EXPECT_EQ(meter.work().text_postings, 8u);

  BudgetMeter disjoint_meter{QueryBudget{}};
  DriverCursor disjoint = open(query(TextMode::All, {"bee", "cat"}));
  EXPECT_EQ(walk_all(disjoint, disjoint_meter), std::vector<Answer>{});
  EXPECT_EQ(disjoint_meter.work().text_postings, 5u);

  // A count mismatch found by the drain is answered in place of the end.
  TextQuery miscounted = query(TextMode::All, {"bee", "ant"});
  miscounted.document_frequencies[1] = 6;
  DriverCursor drained = open(miscounted);
  EXPECT_EQ(
      walk_all(drained, meter),
      (std::vector<Answer>{{2, 2, evidence({1, 1}, 2), ""},
                           {0, std::nullopt, std::nullopt,
                            "Corrupt(\"text posting count disagrees with term statistics\")"}}));
  EXPECT_FALSE(std::get<TextWalk>(drained.walk()).done);
}

TEST_F(TextMergeWalkTest, ASearchRejectionIsChargedAgainstTheLimit) {
  postings("ant", {{1, 1}});
  postings("bee", {{2, 1}});
  // Reading both heads and ant's end costs 3; rejecting 1 (no bee) would make it 4.
  QueryBudget budget;
  budget.text_postings = 3;
  BudgetMeter meter{budget};
  DriverCursor cursor = open(query(TextMode::Search, {"ant", "bee"}, {{0}, {1}}));
  auto refused = cursor.next_candidate(meter);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::TextPostings);
  EXPECT_EQ(refused.error().limit(), 3u);
  EXPECT_EQ(refused.error().attempted(), 4u);
  EXPECT_EQ(meter.work().text_postings, 3u);
}

TEST_F(TextMergeWalkTest, TheMergeRefusesAStreamThatDoesNotAdvance) {
  postings("ant", {{3, 1}, {8, 1}});
  postings("bee", {{3, 1}});
  const std::string stalled = "Corrupt(\"text merge did not advance\")";
  for (TextMode mode : {TextMode::Any, TextMode::All, TextMode::Search}) {
    // As if a stream had gone back below the last candidate yielded.
    DriverCursor cursor = open(query(mode, {"ant", "bee"}));
    std::get<TextWalk>(cursor.walk()).last_emitted = 3;
    BudgetMeter meter{QueryBudget{}};
    EXPECT_EQ(walk_all(cursor, meter), (std::vector<Answer>{{0, {}, {}, stalled}})) << int(mode);
  }
  // An initialized intersection whose open term has lost its head.
  DriverCursor headless = open(query(TextMode::All, {"ant", "bee"}));
  std::get<TextWalk>(headless.walk()).initialized = true;
  BudgetMeter meter{QueryBudget{}};
  EXPECT_EQ(walk_all(headless, meter),
            (std::vector<Answer>{{0, {}, {}, "Corrupt(\"initialized text stream has no head\")"}}));
}

TEST_F(TextMergeWalkTest, AGroupMemberBeyondTheTermsIsABrokenInvariant) {
  postings("ant", {{1, 1}});
  DriverCursor cursor = open(query(TextMode::Search, {"ant"}, {{4}}));
  BudgetMeter meter{QueryBudget{}};
  EXPECT_THROW((void)cursor.next_candidate(meter), kernel::Panic);
}

}  // namespace text_merge_walk_test
}  // namespace zorvial::engine::testing
