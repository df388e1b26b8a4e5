// The text pieces of EXPLAIN on their own: the work line's printed order, the rebind line, the
// filter answer words, the vector index format names, and the aggregate section's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/explain/explain_aggregate_section.h"
#include "lang/src/explain/explain_filter_answer.h"
#include "lang/src/explain/explain_rebind_line.h"
#include "lang/src/explain/explain_work_line.h"
#include "lang/src/explain/vector_index_format.h"

namespace zorvial::lang {
namespace explain_text_lines_test {

// Each counter holds its storage position plus one, so the line shows where each was taken.
TEST(ExplainWorkLine, PrintsFifteenCountersInThePrintedOrder) {
  // A fresh object per test; the loop below gives all the listed counters a non-zero value.
  engine::QueryWork work;
  // Raised before each assignment, so the first counter gets 1 and no two counters share a number.
  // A swapped pair in the printed line therefore cannot go unnoticed.
  uint64_t value = 0;
  // The list holds pointers to members, which lets one statement fill seventeen differently named
  // counters. Its order decides the numbers: inserting a counter in the middle shifts every later
  // value in the expected line.
  for (uint64_t engine::QueryWork::*counter :
       {&engine::QueryWork::candidates, &engine::QueryWork::primary_reads,
        &engine::QueryWork::row_decodes, &engine::QueryWork::scalar_postings,
        &engine::QueryWork::graph_edges, &engine::QueryWork::graph_visited,
        &engine::QueryWork::spatial_postings, &engine::QueryWork::text_postings,
        &engine::QueryWork::text_tokens, &engine::QueryWork::vector_locators,
        &engine::QueryWork::vector_sidecars, &engine::QueryWork::vector_lanes,
        &engine::QueryWork::key_postings, &engine::QueryWork::rows_written,
        &engine::QueryWork::groups, &engine::QueryWork::membership_bytes,
        &engine::QueryWork::output_bytes})
    work.*counter = ++value;
  // The numbers jump where print order and list order differ: text_tokens=9 is followed by
  // graph_edges=5. Two values never appear, 14 for rows_written and 16 for membership_bytes,
  // because the line leaves those counters out. There is no line feed at the end, so the caller
  // has to add one.
  EXPECT_EQ(explain_work_line(work),
            "work: candidates=1 primary_reads=2 row_decodes=3 scalar_postings=4 spatial_postings=7 "
            "text_postings=8 text_tokens=9 graph_edges=5 graph_visited=6 vector_locators=10 "
            "vector_sidecars=11 vector_lanes=12 key_postings=13 groups=15 output_bytes=17");
}

// The reasons alone decide the answer: an empty list means yes, and a single entry is enough for
// no.
TEST(ExplainRebindLine, YesWithoutReasonsAndNoWithTheReasonsInOrder) {
  // Unlike the work line, this one ends with its own line feed.
  EXPECT_EQ(explain_rebind_line({}),
            "rebind: yes -- every $n is a typed slot, so new parameters are written into this "
            "same plan\n");
  // With one reason, a semicolon already separates it from the closing words.
  const std::vector<std::string> one = {"r1"};
  EXPECT_EQ(explain_rebind_line(one),
            "rebind: no -- r1; a new parameter list is COMPILED again from the parsed statement "
            "(never re-parsed)\n");
  // Reasons keep the order they were given in and are neither sorted nor merged, so r1 and r2
  // print as `r1; r2;` ahead of the same closing words.
  const std::vector<std::string> two = {"r1", "r2"};
  EXPECT_EQ(explain_rebind_line(two),
            "rebind: no -- r1; r2; a new parameter list is COMPILED again from the parsed "
            "statement (never re-parsed)\n");
}

TEST(ExplainFilterAnswer, EveryAnswerPrintsItsWords) {
  using A = engine::FilterAnswer;
  // The words are matched in full because they also end the filter lines of a complete EXPLAIN,
  // after the arrow.
  const std::vector<std::pair<A, std::string>> cases = {
      {A::DrivingWalkCertifies, "index posting: the driving walk certifies it"},
      {A::MembershipBuilt, "membership set built from postings"},
      {A::MembershipNotWalked, "membership set, not walked yet (no page has run)"},
      {A::MembershipOverBudget,
       "row: the membership walk exceeded its budget and every candidate reads the row"},
      {A::PostingProbed, "index posting, probed per candidate"},
      {A::CandidateCarriesKey, "index posting: the candidate carries the key"},
      {A::Row, "row"},
      {A::FoldedInto, "nothing: folded into position 2, which answers both"},
      {A::TraversalFrontier, "traversal frontier, materialised once"},
  };
  // folded_into is 2 for every answer, yet only FoldedInto mentions position 2. The other cases
  // thereby show that the field is ignored unless the filter was folded.
  for (const auto& [answer, words] : cases) {
    engine::FilterExplanation filter;
    filter.answer = answer;
    filter.folded_into = 2;
    EXPECT_EQ(explain_filter_answer(filter), words);
  }
}

TEST(VectorIndexFormat, Names) {
  using F = engine::ApproximationReport::Algorithm;
  // These names appear verbatim in the approximation line of a vector query, so a changed spelling
  // changes the EXPLAIN text as well.
  EXPECT_EQ(vector_index_format_name(F::SymmetricInt8ScanV1), "SymmetricInt8ScanV1");
  EXPECT_EQ(vector_index_format_name(F::VamanaGraphV1), "VamanaGraphV1");
}

// The four shapes, each with its name and its note line.
TEST(ExplainAggregateSection, EachShapePrintsItsNameAndNote) {
  using S = engine::AggregateShape;
  // Each entry holds the name line and the complete note line with its line feed, so a note that
  // grows by a word fails here.
  const std::vector<std::pair<S, std::string>> cases = {
      {S::Streaming,
       "shape: streaming\n  note:  the group key IS the driving index's own value, so the groups "
       "arrive contiguous: ONE accumulator set is alive, the key comes off the posting with no "
       "row read, and a page stops and resumes at a group boundary\n"},
      {S::Hashed,
       "shape: hashed\n  note:  the group key is not the driving walk's own order, so every "
       "group is open at once and none is final until the walk ends; the memory that costs is "
       "bounded by the `groups` budget below, and there is no spill\n"},
      {S::SkipScan,
       "shape: skip-scan\n  note:  the group has NO accumulators, so nothing but the EXISTENCE of "
       "each value matters: the walk seeks to the successor of the current value's key prefix, "
       "one descent per DISTINCT VALUE, and reads neither the postings between them nor any "
       "row\n"},
      {S::PostingJoin,
       "shape: posting-join\n  note:  the group key is the driving index's own value and every "
       "other accumulator has its own numeric scalar index, so NO ROW IS READ: two index passes, "
       "the first turning each value's run of postings into a group with a bounded id bitmap, "
       "the second folding each (value, id) into the group whose bitmap claims the id\n"},
  };
  // Only the start is compared, because the section goes on with the group, accumulator and limit
  // lines of an otherwise empty report.
  for (const auto& [shape, head] : cases) {
    engine::AggregateExplainReport report;
    report.shape = shape;
    EXPECT_TRUE(explain_aggregate_section(report).starts_with(head))
        << explain_aggregate_section(report);
  }
}

// Every optional line present, in the table's order.
TEST(ExplainAggregateSection, LinesInOrderWithEveryOptionalOne) {
  // The report is filled by hand, with no query behind it, so the test covers the writing of the
  // lines and not the gathering of the facts.
  engine::AggregateExplainReport report;
  report.shape = engine::AggregateShape::PostingJoin;
  report.pass_lines = {"pass 1: p", "pass 2: q"};
  report.fallback_note = "why";
  // Zero is a real value here and prints `count: walk`; only an unset source leaves the line out.
  // Testing this optional by its number instead of its presence would lose the line.
  report.count_source = 0;
  // The two parts are joined by an arrow, giving `g -> from g`; accumulator lines are built the
  // same way, with an indent.
  report.group_line = engine::ExplainLine{"g", "from g"};
  report.accumulator_lines = {{"sum(a)", "from a"}, {"count(*)", "counted"}};
  // The report holds the bare conditions; the remark about being applied to a finished group is
  // added to each one by the section.
  report.having_lines = {"accumulator 0 > 1", "accumulator 1 < 9"};
  // Seen, cap and limit get three different numbers, 4, 7 and 3, so printing one in the place of
  // another shows up.
  report.groups_seen = 4;
  report.group_cap = 7;
  report.group_limit = 3;
  const std::string text = explain_aggregate_section(report);
  // Begins after the shape's note, whose wording the previous test already pins.
  const std::string tail =
      "passes:\n  pass 1: p\n  pass 2: q\nfell back: why\ncount: walk\n"
      "  note:  this collection has no live row-count record -- a database written before the "
      "feature, or one the backfill has not reached -- so the count is the complete enumeration "
      "of the external-key mapping keyspace, one step per row\n"
      "group: g -> from g\naccumulators:\n  sum(a) -> from a\n  count(*) -> counted\n"
      "having:\n  accumulator 0 > 1 (applied to a finished group, before paging)\n"
      "  accumulator 1 < 9 (applied to a finished group, before paging)\n"
      "groups: 4 seen, cap 7 accumulator set(s) held at once\ngroup limit: 3\n";
  // A match at the end fixes everything from the passes to the group limit, but would still accept
  // a stray line before them.
  EXPECT_TRUE(text.ends_with(tail)) << text;
  // This closes that gap: the first `  note:` belongs to the shape, and `passes:` has to start
  // right after the line feed that ends it.
  EXPECT_EQ(text.find("passes:"), text.find('\n', text.find("  note:")) + 1) << text;
}

// No passes, no fall-back, no count, no group, no accumulators, no HAVING, no group limit.
TEST(ExplainAggregateSection, LinesOfAnEmptyReport) {
  // Apart from the shape, everything keeps its default, which shows which lines are optional and
  // which print a `none` wording instead.
  engine::AggregateExplainReport report;
  report.shape = engine::AggregateShape::SkipScan;
  const std::string text = explain_aggregate_section(report);
  // The leading `row` is the last word of the skip-scan note, so the match proves that nothing
  // stands between the note and the group line. Passes, fall-back and count vanish entirely, while
  // group, accumulators, having and group limit still print.
  const std::string tail =
      "row\ngroup: none -- one group over every candidate\naccumulators:\n"
      "  none -- a group with no accumulators is DISTINCT\nhaving: none\n"
      "groups: 0 seen, cap 0 accumulator set(s) held at once\ngroup limit: none\n";
  EXPECT_TRUE(text.ends_with(tail)) << text;
  // The same report is used again with one field changed, so any difference in the text comes from
  // the count source.
  report.count_source = 1;
  // The expected piece runs from the line feed before `count:` into `group: none`, which pins the
  // position of the count lines as well as their words.
  EXPECT_NE(explain_aggregate_section(report).find(
                "\ncount: live record\n  note:  the collection carries a LIVE ROW COUNT record, "
                "maintained by the write path inside the same transaction as the rows, so the "
                "answer is ONE get: no candidate is walked, no posting is read and no row is "
                "touched\ngroup: none"),
            std::string::npos);
}

}  // namespace explain_text_lines_test
}  // namespace zorvial::lang
