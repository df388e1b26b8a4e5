/*
 * Runs an aggregate plan to its last page without returning the groups, then describes the run in
 * text. explain_execute_aggregate drives the pages, absorb_page adds their work to the caller's
 * totals, and build_report reads the plan afterwards. The order matters, because the report takes
 * the shape, the fall-back note and the group counts from the plan as the run left it.
 */
#include "core/engine/src/query/explain/aggregate_explain.h"

#include <algorithm>
#include <charconv>

namespace zorvial::engine {

namespace {

const char* having_op_text(HavingOp op) {
  switch (op) {
    case HavingOp::Eq:
      return "=";
    case HavingOp::Ne:
      return "<>";
    case HavingOp::Lt:
      return "<";
    case HavingOp::Le:
      return "<=";
    case HavingOp::Gt:
      return ">";
    case HavingOp::Ge:
      return ">=";
  }
  // Reached only by a value outside the enumerators, since every listed operator returns above.
  return "=";
}

// The shortest decimal text that reads back as `value`, without an exponent (100.0 as 100).
std::string decimal_text(double value) {
  // The result's error code is not looked at because 400 characters hold every finite double in
  // this form: the largest has 309 digits, and the smallest need fewer than 330 characters with
  // sign, point and leading zeros.
  char out[400];
  auto written = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed);
  return std::string(out, written.ptr);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

std::vector<std::string> pass_lines(const AggregatePlan& plan) {
  std::vector<std::string> lines;
  // A plan without a posting join has no passes to tell of, so the report's list stays empty.
  if (!plan.posting_join) return lines;
  const PostingJoinPlan& join = *plan.posting_join;
  std::vector<uint64_t> carried;
  for (const auto& [position, rides] : join.carried) carried.push_back(position);
  std::string first = "pass 1: walk the " + join.key_index.name +
                      " index in key order -- one GROUP per value, one bounded id bitmap per "
                      "group (charged to membership_bytes)";
  if (!carried.empty())
    first += "; folds " + joined(accumulator_labels(plan, carried)) + " off the posting";
  lines.push_back(std::move(first));
  for (const SideIndex& side : join.side_indexes) {
    lines.push_back("pass 2: walk the " + side.index.name +
                    " index in key order -- each (value, id) folds into the group whose bitmap "
                    "claims the id; folds " +
                    joined(accumulator_labels(plan, side.positions)) +
                    "; the nullish key counts for nothing");
  }
  return lines;
}

bool fed_by_side_index(const AggregatePlan& plan, uint64_t position) {
  // The shape is tested besides the join plan, so side indexes count as a source only while the
  // plan's shape is PostingJoin.
  if (plan.shape != AggregateShape::PostingJoin || !plan.posting_join) return false;
  for (const SideIndex& side : plan.posting_join->side_indexes) {
    if (std::find(side.positions.begin(), side.positions.end(), position) != side.positions.end())
      return true;
  }
  return false;
}

AggregateExplainReport build_report(const AggregatePlan& plan) {
  AggregateExplainReport report;
  report.plan_text = explain_prepared_query(plan.query);
  report.shape = plan.shape;
  const GroupKeyPlan& key = plan.group_key;
  if (key.kind != GroupKeyPlan::Kind::None) {
    std::string label = key.name;
    // A Divided key named ts with divisor 60 is labelled "ts / 60"; other kinds keep the bare
    // name.
    if (key.kind == GroupKeyPlan::Kind::Divided) label += " / " + std::to_string(key.divisor);
    report.group_line =
        ExplainLine{std::move(label), key.rides ? kProvenanceRides : kProvenanceRow};
  }
  for (uint64_t position = 0; position < plan.accumulators.size(); ++position) {
    const PlannedAccumulator& accumulator = plan.accumulators[position];
    // accumulator_labels takes a list of positions, so a list of one yields the single label read
    // at index 0.
    const uint64_t positions[] = {position};
    std::string label = accumulator_labels(plan, positions)[0];
    // The first matching test wins: an accumulator without a source reads nothing, then a side
    // index goes before a value that rides the driving walk, and the row is what remains.
    const char* provenance = accumulator.source == PlannedAccumulator::Source::None
                                 ? kProvenanceCountStar
                             : fed_by_side_index(plan, position) ? kProvenanceSideIndex
                             : accumulator.rides                 ? kProvenanceRides
                                                                 : kProvenanceRow;
    report.accumulator_lines.push_back({std::move(label), provenance});
  }
  for (const HavingPredicate& predicate : plan.having) {
    report.having_lines.push_back("accumulator " + std::to_string(predicate.accumulator) + " " +
                                  having_op_text(predicate.op) + " " +
                                  decimal_text(predicate.value));
  }
  report.pass_lines = pass_lines(plan);
  report.fallback_note = plan.fallback_note;
  report.groups_seen = plan.groups_seen;
  report.group_cap = plan.group_cap;
  report.group_limit = plan.group_limit;
  if (plan.count_only) report.count_source = plan.live_count ? 1 : 0;
  return report;
}

}  // namespace

void absorb_page(ExplainTotals& totals, const QueryWork& work, uint64_t rows) {
  QueryWork& sum = totals.work;
  // The counters to sum are named one by one, so a counter added to QueryWork stays out of the
  // totals until it is listed here.
  for (uint64_t QueryWork::*counter :
       {&QueryWork::candidates, &QueryWork::primary_reads, &QueryWork::row_decodes,
        &QueryWork::scalar_postings, &QueryWork::graph_edges, &QueryWork::graph_visited,
        &QueryWork::spatial_postings, &QueryWork::text_postings, &QueryWork::text_tokens,
        &QueryWork::vector_locators, &QueryWork::vector_sidecars, &QueryWork::vector_lanes,
        &QueryWork::key_postings, &QueryWork::output_bytes}) {
    sum.*counter += work.*counter;
  }
  // Pages reporting 3 and then 5 groups leave 5 in the totals, not 8.
  sum.groups = std::max(sum.groups, work.groups);
  sum.membership_bytes = std::max(sum.membership_bytes, work.membership_bytes);
  totals.rows += rows;
  totals.pages += 1;
}

Result<AggregateExplainReport> explain_execute_aggregate(ExplainTotals& totals, AggregatePlan& plan,
                                                         const AggregateRunLimits& limits) {
  if (auto begun = begin_aggregate_run(plan); !begun)
    return std::unexpected(begun.error().to_error());
  while (true) {
    auto page = run_aggregate_page(plan, limits);
    if (!page) return std::unexpected(page.error().to_error());
    // Absorbing comes before the end test, so the last page is counted, and an empty page still
    // adds its work and one to pages.
    absorb_page(totals, page->work, page->groups.size());
    if (page->last || page->groups.empty()) break;
  }
  return build_report(plan);
}

}  // namespace zorvial::engine
