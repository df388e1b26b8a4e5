/*
 * Runs aggregate plans through explain_execute_aggregate and checks the two things it produces:
 * the report, with its shape and printed lines, and the ExplainTotals it adds to page by page. The
 * fixture tests share one order: write rows, commit, plan, then explain into fresh totals. Two of
 * them edit a finished plan before the run, to reach a path the planner did not choose. The last
 * test needs no database and feeds absorb_page hand-made counters, to pin which ones add up and
 * which keep their highest value.
 */
#include "core/engine/src/query/explain/aggregate_explain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/query/aggregate_fixture.h"

namespace zorvial::engine::testing {
namespace aggregate_explain_test {

using K = AccumulatorKind;
using Shape = AggregateShape;

class AggregateExplainTest : public AggregateFixture {
 protected:
  // The plan is taken by mutable reference because the run works on it, so a second run here uses
  // a plan of its own. A failed run is recorded and yields a default report, so the caller's
  // expectations still run without touching an error value.
  AggregateExplainReport explain(AggregatePlan& p, ExplainTotals& totals) {
    auto report = explain_execute_aggregate(totals, p);
    EXPECT_TRUE(report) << report.error().display();
    return report ? std::move(*report) : AggregateExplainReport{};
  }
};

TEST_F(AggregateExplainTest, HashedRunOverPagesSumsWorkAndKeepsThePeakOfGroups) {
  // k differs in each row, so the run holds 20000 groups, enough to need several pages, while v
  // cycles through 0, 1 and 2.
  for (int64_t i = 0; i < 20000; ++i)
    put_row("row" + std::to_string(i), {{"k", JsonValue(i)}, {"v", JsonValue(i % 3)}});
  commit();
  AggregatePlan p = plan(spec({over(K::Sum, "v")}, by_field("k")));
  ASSERT_EQ(p.shape, Shape::Hashed);
  ExplainTotals totals;
  AggregateExplainReport report = explain(p, totals);
  EXPECT_EQ(totals.pages, 3u);
  EXPECT_EQ(totals.rows, 20000u);
  // Summed over the three pages this is still one candidate per row: the later pages hand out
  // groups already folded and walk nothing again.
  EXPECT_EQ(totals.work.candidates, 20000u);
  // The entity walk reads each row once and hands it on, and reads the end once.
  EXPECT_EQ(totals.work.primary_reads, 20001u);
  EXPECT_EQ(totals.work.row_decodes, 20000u);  // the key and the input of a row in one walk
  EXPECT_EQ(totals.work.groups, 20000u);       // the first page's, the peak
  EXPECT_EQ(report.groups_seen, 20000u);
  EXPECT_EQ(report.group_cap, p.group_cap);
  EXPECT_EQ(report.shape, Shape::Hashed);
  EXPECT_EQ(report.group_line, (ExplainLine{"k", kProvenanceRow}));
  EXPECT_EQ(report.accumulator_lines, (std::vector<ExplainLine>{{"sum(v)", kProvenanceRow}}));
  EXPECT_FALSE(report.count_source.has_value());
  EXPECT_TRUE(report.pass_lines.empty());
}

TEST_F(AggregateExplainTest, CountOnlyReportsItsSource) {
  put_row("a", {{"k", JsonValue(1)}});
  commit();
  AggregatePlan p = plan(spec({count_star()}));
  ExplainTotals totals;
  AggregateExplainReport report = explain(p, totals);
  // Source 1 is the live count stored in the plan. The one row is counted without being walked,
  // which is why candidates stays at 0 below.
  EXPECT_EQ(report.count_source, std::optional<uint8_t>(1));
  EXPECT_EQ(report.shape, Shape::Streaming);
  EXPECT_EQ(totals.pages, 1u);
  EXPECT_EQ(totals.rows, 1u);
  EXPECT_EQ(totals.work.candidates, 0u);
  EXPECT_EQ(report.accumulator_lines,
            (std::vector<ExplainLine>{{"count(*)", kProvenanceCountStar}}));
  AggregatePlan walked = plan(spec({count_star()}));
  // With the live count removed after planning, the same count has to come from a walk, and the
  // report gives source 0.
  walked.live_count.reset();
  ExplainTotals walk_totals;
  EXPECT_EQ(explain(walked, walk_totals).count_source, std::optional<uint8_t>(0));
}

TEST_F(AggregateExplainTest, PostingJoinLinesAndWhatItGaveWay) {
  for (int64_t i = 0; i < 30; ++i)
    put_row("row" + std::to_string(i), {{"k", JsonValue(i)}, {"v", JsonValue(i)}});
  commit();
  // The three accumulators are chosen to get three different provenances: count(*) has its own,
  // sum(v) needs the second index, and max(k) rides on the index that already supplies the group
  // key.
  AggregateSpec s = spec({count_star(), over(K::Sum, v_), over(K::Max, k_)}, by_index(k_));
  AggregatePlan p = plan(s);
  ASSERT_EQ(p.shape, Shape::PostingJoin);
  ExplainTotals totals;
  AggregateExplainReport report = explain(p, totals);
  EXPECT_EQ(report.pass_lines,
            (std::vector<std::string>{
                "pass 1: walk the k_idx index in key order -- one GROUP per value, one bounded id "
                "bitmap per group (charged to membership_bytes); folds count(*), max(k) off the "
                "posting",
                "pass 2: walk the v_idx index in key order -- each (value, id) folds into the "
                "group whose bitmap claims the id; folds sum(v); the nullish key counts for "
                "nothing"}));
  EXPECT_EQ(report.accumulator_lines, (std::vector<ExplainLine>{{"count(*)", kProvenanceCountStar},
                                                                {"sum(v)", kProvenanceSideIndex},
                                                                {"max(k)", kProvenanceRides}}));
  EXPECT_EQ(report.group_line, (ExplainLine{"k", kProvenanceRides}));
  EXPECT_GT(totals.work.membership_bytes, 0u);
  EXPECT_EQ(totals.work.primary_reads, 0u);
  // The same join with a cap below the distinct keys gives way to streaming: the note and the
  // abandoned join's pass lines are reported; sum(v) now comes from the row.
  AggregatePlan tight = plan(s);
  // The cap is lowered after planning, so the plan still starts as a join and only gives way while
  // running, when the 30 distinct keys pass 5. The streaming run still returns all 30 groups.
  tight.group_cap = 5;
  ExplainTotals tight_totals;
  AggregateExplainReport gave_way = explain(tight, tight_totals);
  EXPECT_EQ(gave_way.shape, Shape::Streaming);
  ASSERT_TRUE(gave_way.fallback_note.has_value());
  EXPECT_NE(gave_way.fallback_note->find("the streaming fold ran instead"), std::string::npos);
  EXPECT_EQ(gave_way.pass_lines, report.pass_lines);
  EXPECT_EQ(gave_way.accumulator_lines[1], (ExplainLine{"sum(v)", kProvenanceRow}));
  EXPECT_EQ(tight_totals.rows, 30u);
}

TEST_F(AggregateExplainTest, DividedKeyAndHavingLines) {
  put_row("a", {{"k", JsonValue(15)}});
  commit();
  AggregateSpec s = spec({count_star()}, divided(k_, 10));
  // Both conditions test accumulator 0, the count, which is 1 here. 1 <= 2.5 holds but 1 > 100
  // does not, so the only group is seen and then dropped: groups_seen is 1 and rows is 0.
  s.having = {{0, 100, HavingOp::Gt}, {0, 2.5, HavingOp::Le}};
  AggregatePlan p = plan(s);
  ExplainTotals totals;
  AggregateExplainReport report = explain(p, totals);
  EXPECT_EQ(report.group_line, (ExplainLine{"k / 10", kProvenanceRides}));
  EXPECT_EQ(report.having_lines,
            (std::vector<std::string>{"accumulator 0 > 100", "accumulator 0 <= 2.5"}));
  EXPECT_EQ(totals.rows, 0u);
  EXPECT_EQ(report.groups_seen, 1u);
}

TEST(ExplainTotalsTest, SumsCountersAndKeepsPeaks) {
  ExplainTotals totals;
  QueryWork a;
  // The highest groups value is in the first page and the highest membership_bytes in the second,
  // so keeping merely the first or the last page's value would fail one of the two checks.
  a.candidates = 3;
  a.groups = 7;
  a.membership_bytes = 10;
  a.rows_written = 5;
  QueryWork b;
  b.candidates = 4;
  b.groups = 2;
  b.membership_bytes = 30;
  b.output_bytes = 9;
  absorb_page(totals, a, 1);
  absorb_page(totals, b, 2);
  // Candidates add up, 3 + 4 = 7, while groups is the larger of 7 and 2. The 5 rows_written of the
  // first page are not carried into the totals at all.
  EXPECT_EQ(totals.work.candidates, 7u);
  EXPECT_EQ(totals.work.groups, 7u);
  EXPECT_EQ(totals.work.membership_bytes, 30u);
  EXPECT_EQ(totals.work.output_bytes, 9u);
  EXPECT_EQ(totals.work.rows_written, 0u);
  EXPECT_EQ(totals.rows, 3u);
  EXPECT_EQ(totals.pages, 2u);
}

}  // namespace aggregate_explain_test
}  // namespace zorvial::engine::testing
