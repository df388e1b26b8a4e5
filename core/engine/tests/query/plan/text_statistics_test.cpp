// A prepared text query kept for a later execution reads its index's statistics again: after
// writes that add postings of its terms, its walk passes the posting count check and its BM25
// scores are, to the bit, those of the same query prepared afresh.
#include "core/engine/src/query/plan/text_statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/filter/text_candidate_score.h"
#include "core/engine/tests/query/driver_walk_util.h"
#include "core/engine/tests/query/filter_fixture.h"
#include "core/engine/tests/query/score_fixture.h"

namespace zorvial::engine::testing {
namespace text_statistics_test {

class TextStatisticsTest : public FilterFixture {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    filters_ = {FilterSpec::text(nick_, "alpha", TextMode::Any)};
    for (const char* text : {"alpha beta", "alpha", "beta gamma alpha alpha"}) note(text);
    commit();
  }

  void note(const std::string& text) {
    rows_.emplace(db());
    ++rows_put_;
    put("r" + std::to_string(rows_put_), rows_put_, 0, 0, 0, text);
  }

  // Each candidate of the query's walk with its BM25 score under the query's order, in walk
  // order ("sequence: score" with every digit), or the first error.
  std::vector<std::string> run(const PreparedQuery& query) {
    const auto& order = std::get<QueryOrder::Bm25>(query.order.data);
    auto cursor = open_query_driver(query, DriverOpenOptions{});
    if (!cursor) return {shown(cursor.error())};
    std::vector<std::string> scored;
    while (true) {
      auto next = cursor->next_candidate(meter_);
      if (!next) return {shown(next.error())};
      if (!*next) return scored;
      const Candidate& c = **next;
      std::optional<std::vector<uint8_t>> record;
      row_slot_.reset();
      auto score = score_text_candidate(db(), *rows_, order.query, order.merge, c.entity.sequence,
                                        c.entity.collection, c.text_evidence, row_slot_, record,
                                        scratch_.text, meter_);
      if (!score) return {shown(score.error())};
      char figure[64];
      std::snprintf(figure, sizeof figure, "%llu: %.17g",
                    static_cast<unsigned long long>(c.entity.sequence), score->value_or(-1));
      scored.emplace_back(figure);
    }
  }

  QuerySpec alpha_by_bm25() const {
    return spec(filters_, {OrderSpec::Bm25{nick_, "alpha", TextMode::Any}});
  }

  int64_t rows_put_ = 0;
  std::vector<FilterSpec> filters_;
};

TEST_F(TextStatisticsTest, AKeptQueryScoresAsAFreshOneAfterItsTermGainedPostings) {
  auto kept = prepare(alpha_by_bm25());
  ASSERT_TRUE(kept) << refusal(kept);
  ASSERT_EQ(kept->driver.kind(), CandidateDriverKind::Text);
  const std::vector<std::string> before = run(*kept);
  ASSERT_EQ(before.size(), 3u) << before.front();

  for (const char* text : {"alpha gamma", "gamma", "alpha alpha alpha beta"}) note(text);
  commit();
  EXPECT_EQ(run(*kept), std::vector<std::string>{
                            R"(Corrupt("text posting count exceeds term statistics"))"});  // stale

  ASSERT_TRUE(refresh_text_statistics(*kept));
  auto fresh = prepare(alpha_by_bm25());
  ASSERT_TRUE(fresh) << refusal(fresh);
  const std::vector<std::string> after = run(*kept);
  EXPECT_EQ(after.size(), 5u);
  EXPECT_EQ(after, run(*fresh));
  EXPECT_NE(after.front(), before.front());  // the weights did change
}

// Statistics as one TextQuery holds them.
struct Statistics {
  std::vector<uint64_t> document_frequencies;
  std::vector<double> idf;
  double avgdl = 0;
  bool operator==(const Statistics&) const = default;
};
void PrintTo(const Statistics& s, std::ostream* out) {
  *out << "{df";
  for (uint64_t df : s.document_frequencies) *out << ' ' << df;
  *out << ", avgdl " << s.avgdl << "}";
}
Statistics statistics(const TextQuery& q) { return {q.document_frequencies, q.idf, q.avgdl}; }

// Every place of a plan that holds a text query, in a fixed order.
std::vector<Statistics> plan_statistics(const PreparedQuery& query) {
  const auto& boolean = query.filters.at(1).as_boolean().set;
  const auto& complement = std::get<BooleanSet::Complement>(boolean.node);
  const auto& score = std::get<QueryOrder::Score>(query.order.data).prepared;
  return {statistics(query.filters.at(0).as_text().query),
          statistics(std::get<BooleanSet::Text>(complement.child->node).query),
          statistics(score.children.at(0).text), statistics(score.children.at(1).text),
          statistics(std::get<DriverPlan::Text>(query.driver.data).query)};
}

TEST_F(TextStatisticsTest, EveryTextQueryOfThePlanIsRefreshedAndCopiesKeepTheirOwn) {
  const std::vector<FilterSpec> filters{
      FilterSpec::text(nick_, "alpha", TextMode::Any),
      FilterSpec::complement(FilterSpec::text(nick_, "gamma", TextMode::Any))};
  const QuerySpec s = spec(
      filters, {OrderSpec::Score{score_op(ScoreExpr::Kind::Add, {score_bm25(nick_, "alpha beta"),
                                                                 score_search(nick_, "gamm")}),
                                 1}});
  auto kept = prepare(s);
  ASSERT_TRUE(kept) << refusal(kept);
  const PreparedQuery copy = *kept;
  const std::vector<Statistics> prepared = plan_statistics(*kept);

  for (const char* text : {"gamma alpha", "beta beta", "alpha"}) note(text);
  commit();
  ASSERT_TRUE(refresh_text_statistics(*kept));
  auto fresh = prepare(s);
  ASSERT_TRUE(fresh) << refusal(fresh);
  EXPECT_EQ(plan_statistics(*kept), plan_statistics(*fresh));
  EXPECT_NE(plan_statistics(*kept), prepared);
  EXPECT_EQ(plan_statistics(copy), prepared);  // the shared complement was not written through
}

}  // namespace text_statistics_test
}  // namespace zorvial::engine::testing
