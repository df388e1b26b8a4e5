#include "engine/query/aggregate/aggregate_page.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/query/candidate_filter.h"
#include "engine/query/driver_open.h"

namespace zorvial::engine {

namespace {

QueryError unsupported(std::string what) {
  return QueryError(Error::unsupported(std::move(what) + " is not supported by aggregates yet"));
}

// The filters the candidate test can answer: every kind but a graph traversal, which needs its
// frontier walked first, and a boolean filter whose membership set is not built yet, which
// needs the membership build; neither is done by the aggregate run yet.
QResult<void> check_filters(const PreparedQuery& query) {
  if (query.driver.kind() == CandidateDriverKind::Graph)
    return std::unexpected(unsupported("a graph traversal driver"));
  for (uint64_t position = 0; position < query.filters.size(); ++position) {
    const QueryFilter& filter = query.filters[position];
    if (filter.kind() == QueryFilter::Kind::Traversal)
      return std::unexpected(unsupported("a graph traversal filter"));
    const bool unbuilt = position < query.membership.size() &&
                         query.membership[position].tag() == MembershipState::Tag::Unbuilt;
    const bool boolean = filter.kind() == QueryFilter::Kind::Boolean ||
                         (query.driver.kind() == CandidateDriverKind::Membership &&
                          query.driver.built_from() == position);
    if (unbuilt && boolean)
      return std::unexpected(unsupported("a boolean filter whose membership set is not built"));
  }
  return {};
}

BudgetMeter page_meter(const AggregatePlan& plan, const AggregateRunLimits& limits) {
  QueryBudget budget;
  budget.groups = plan.group_cap;
  budget.deadline = limits.deadline;
  return BudgetMeter(budget, limits.interrupt);
}

QResult<ShapePage> shape_page(AggregatePlan& plan, uint64_t bound, BudgetMeter& meter) {
  switch (plan.shape) {
    case AggregateShape::PostingJoin:
      return posting_join_page(plan, bound, meter);
    case AggregateShape::Hashed:
      return hashed_page(plan, bound, meter);
    case AggregateShape::SkipScan:
      if (plan.done) return ShapePage{{}, true};
      return skip_scan_page(plan, bound, meter);
    case AggregateShape::Streaming:
      break;
  }
  if (plan.done) return ShapePage{{}, true};
  return streaming_page(plan, bound, meter);
}

}  // namespace

bool reads_rows(const AggregatePlan& plan) {
  if (!plan.query.filters.empty()) return true;
  if (plan.group_key.kind != GroupKeyPlan::Kind::None && !plan.group_key.rides) return true;
  return std::any_of(plan.accumulators.begin(), plan.accumulators.end(),
                     [](const PlannedAccumulator& accumulator) {
                       return accumulator.source != PlannedAccumulator::Source::None &&
                              !accumulator.rides;
                     });
}

QResult<DriverCursor> open_aggregate_driver(const AggregatePlan& plan,
                                            const std::optional<ResumeKey>& resume) {
  const PreparedQuery& query = plan.query;
  DriverOpenOptions options{};
  options.carry.scalar_keys = true;
  options.carry.rows = reads_rows(plan);
  if (resume) options.resume.emplace(*resume);
  return open_query_driver(query, std::move(options));
}

QResult<bool> admits_aggregate_candidate(const PreparedQuery& query, AggregateCandidate& at,
                                         FilterScratch& scratch, BudgetMeter& meter) {
  if (query.filters.empty()) return true;
  const std::vector<std::optional<TraversalNodes>> frontiers(query.filters.size());
  return admits_candidate(*query.context, at.rows, query.filters, query.membership, at.candidate,
                          at.row, at.candidate.stored_row, frontiers, scratch, meter);
}

QResult<void> charge_groups(BudgetMeter& meter, uint64_t units) {
  return meter.charge(BudgetResource::Groups, units);
}

QResult<void> charge_growth(BudgetMeter& meter, uint64_t unit, uint64_t& remainder) {
  while (remainder >= unit) {
    ZV_TRY(meter.charge(BudgetResource::Groups, 1));
    remainder -= unit;
  }
  return {};
}

QResult<std::optional<FinishedGroup>> empty_unkeyed_group(const AggregatePlan& plan) {
  return ZV_TRY(
      finish_accumulator_set(plan.having, new_accumulator_set(plan.accumulators, std::nullopt)));
}

ShapePage take_pending_page(AggregatePlan& plan, uint64_t bound) {
  ZV_ASSERT(plan.pending_groups.has_value(), "the fold just filled it");
  std::vector<FinishedGroup>& pending = *plan.pending_groups;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(bound, pending.size()));
  ShapePage page;
  page.groups.assign(std::make_move_iterator(pending.begin()),
                     std::make_move_iterator(pending.begin() + static_cast<ptrdiff_t>(n)));
  pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(n));
  page.last = pending.empty();
  return page;
}

QResult<AggregatePage> run_aggregate_page(AggregatePlan& plan, const AggregateRunLimits& limits) {
  BudgetMeter meter = page_meter(plan, limits);
  ZV_TRY(meter.step());
  AggregatePage page;
  if (plan.live_count) {
    if (!plan.done) {
      plan.done = true;
      plan.groups_seen = 1;
      if (plan.groups_emitted != std::numeric_limits<uint64_t>::max()) ++plan.groups_emitted;
      FinishedGroup group;
      group.values.assign(plan.accumulators.size(), AccumulatorValue::count(*plan.live_count));
      page.groups.push_back(std::move(group));
    }
    page.last = true;
    page.work = meter.work();
    return page;
  }
  ZV_TRY(check_filters(plan.query));
  uint64_t remaining = std::numeric_limits<uint64_t>::max();
  if (plan.group_limit)
    remaining =
        *plan.group_limit > plan.groups_emitted ? *plan.group_limit - plan.groups_emitted : 0;
  if (remaining == 0) {
    page.last = true;
    page.work = meter.work();
    return page;
  }
  ShapePage shaped = ZV_TRY(shape_page(plan, std::min(remaining, kAggregatePageGroups), meter));
  const uint64_t count = shaped.groups.size();
  if (plan.groups_emitted > std::numeric_limits<uint64_t>::max() - count)
    return std::unexpected(Error::invalid_input("aggregate group count overflow"));
  plan.groups_emitted += count;
  page.last = shaped.last || (plan.group_limit && plan.groups_emitted >= *plan.group_limit);
  if (page.last) plan.done = true;
  page.groups = std::move(shaped.groups);
  page.work = meter.work();
  return page;
}

}  // namespace zorvial::engine
